#include "scripted_chat_server.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "hux/file.h"
#include "hux/message_loop.h"
#include "hux/number.h"
#include "hux/shown_text.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace hux_test {

namespace {

Hux::CStringW BareJid(const Hux::CStringW& jid) {
  const int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}

const char* OutcomeName(ChatScript::Login login) {
  switch (login) {
    case ChatScript::Login::kSuccess:
      return "success";
    case ChatScript::Login::kRefused:
      return "refused";
    case ChatScript::Login::kDisconnect:
      return "disconnect";
  }
  return "?";
}

}  // namespace

ScriptedChatServer::ScriptedChatServer(std::ostream& out)
    : out_(out), roster_(std::make_shared<const FakeXmppClient::Roster>(std::vector<qvx_xmpp::RosterItemParam>())) {
  factory_.SetOnCreate([this](FakeXmppClient& client) {
    Script(client);
    // What a client takes is work for the loop: its Process and this server then look at it soon.
    client.SetOnActivity([] {
      if (Hux::CMessageLoop* loop = Hux::CMessageLoop::Current()) loop->NoteWork();
    });
  });
}

ScriptedChatServer::~ScriptedChatServer() { Stop(); }

bool ScriptedChatServer::LoadText(std::string_view json, std::string* error) {
  ChatScript parsed;
  if (!ParseChatScript(json, &parsed, error)) return false;
  roster_ = std::make_shared<const FakeXmppClient::Roster>(std::move(parsed.roster));
  parsed.roster.clear();
  script_ = std::move(parsed);
  return true;
}

bool ScriptedChatServer::Start() {
  if (CTimer::Start(kPeriodMs) == 0) return false;
  // Between its clients' activity and its script's times nothing is due: it sleeps.
  FollowLoopWork(true);
  SetNextDue(kIdleMicros);
  return true;
}

int64_t ScriptedChatServer::NextDueMicros(uint32_t tickMs) const {
  int64_t dueMs = kIdleMicros / 1000;
  if (fed_ && feeding_) {
    const uint32_t elapsed = tickMs - loggedInAt_;
    if (nextPresence_ < script_.presence.size())
      dueMs = std::min<int64_t>(dueMs, static_cast<int64_t>(script_.presence[nextPresence_].afterMs) - elapsed);
    if (nextMessage_ < script_.messages.size())
      dueMs = std::min<int64_t>(dueMs, static_cast<int64_t>(script_.messages[nextMessage_].afterMs) - elapsed);
  }
  for (const Reply& reply : replies_) dueMs = std::min<int64_t>(dueMs, static_cast<int32_t>(reply.dueTick - tickMs));
  return std::max<int64_t>(dueMs, 0) * 1000;
}

void ScriptedChatServer::Script(FakeXmppClient& client) const {
  // Only what this server reads is recorded: logins to report and searches to answer (sends are kept apart).
  client.KeepCallsOf({"Login", "Search"});
  // The notification settings keep their values in the session's private storage.
  client.AnswerPrivateStorage();
  switch (script_.login) {
    case ChatScript::Login::kSuccess:
      client.ScriptLoginSuccess(1, Hux::Time::Now());
      break;
    case ChatScript::Login::kRefused:
      client.ScriptLoginAnswer(1);
      break;
    case ChatScript::Login::kDisconnect:
      client.ScriptLoginDisconnect(1, script_.disconnectType, script_.disconnectFlags);
      break;
  }
  client.ScriptRoster(Hux::CStringW(), roster_);
}

void ScriptedChatServer::OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t tickMs) {
  Tick(tickMs);
  SetNextDue(NextDueMicros(tickMs));
}

void ScriptedChatServer::Tick(uint32_t tickMs) {
  const std::vector<FakeXmppClient*>& live = factory_.live();
  std::erase_if(loginsSeen_,
                [&](const auto& entry) { return std::find(live.begin(), live.end(), entry.first) == live.end(); });
  if (fed_ && std::find(live.begin(), live.end(), fed_) == live.end()) fed_ = nullptr;

  for (FakeXmppClient* client : live) {
    const int logins = client->CountOf("Login");
    if (logins > loginsSeen_[client]) {
      loginsSeen_[client] = logins;
      out_ << "xmpp login " << Hux::ShownText(client->lastLogin().user) << " -> " << OutcomeName(script_.login)
           << std::endl;
    }
    // The server time a success reports is the time it happens.
    if (!client->loggedIn() && script_.login == ChatScript::Login::kSuccess) {
      client->ScriptLoginSuccess(1, Hux::Time::Now());
    }
    if (!client->loggedIn()) {
      if (client == fed_) feeding_ = false;
      continue;
    }
    if (!fed_) {
      fed_ = client;
      sendsSeen_ = 0;
      callsSeen_ = 0;
    }
    if (client == fed_ && !feeding_) {
      feeding_ = true;
      loggedInAt_ = tickMs;
      Begin(*client);
    }
  }
  if (!fed_ || !feeding_) return;

  // Answers go out ahead of the messages due at the same tick, in the order they were asked.
  AnswerSearches(*fed_);
  const uint32_t elapsed = tickMs - loggedInAt_;
  for (; nextPresence_ < script_.presence.size(); ++nextPresence_) {
    const ChatScript::Presence& p = script_.presence[nextPresence_];
    if (static_cast<uint32_t>(p.afterMs) > elapsed) break;
    fed_->Queue([p](const FakeXmppClient::Sinks& sinks) {
      if (sinks.presence) sinks.presence->OnPresence(p.jid, p.record.resource, p.record.state, p.record);
    });
    out_ << "xmpp presence " << Hux::ShownText(p.jid) << " " << p.record.state << std::endl;
  }
  for (; nextMessage_ < script_.messages.size(); ++nextMessage_) {
    const ChatScript::Message& m = script_.messages[nextMessage_];
    if (static_cast<uint32_t>(m.afterMs) > elapsed) break;
    Deliver(*fed_, m, nextMessage_);
  }
  Answer(*fed_, tickMs);
}

void ScriptedChatServer::Begin(FakeXmppClient& client) {
  // A new login gets the roster and every presence again; messages already sent are not repeated.
  nextPresence_ = 0;
  // As the real client reports a stock roster: each contact as an item added, then the whole roster received,
  // so the messenger knows the contacts before it refuses texts to anyone else.
  client.Queue([roster = roster_](const FakeXmppClient::Sinks& sinks) {
    if (!sinks.roster) return;
    for (const qvx_xmpp::RosterItemParam& item : roster->items()) sinks.roster->OnRosterItemAdded(item.jid);
    sinks.roster->OnRosterReceived();
  });
  // As the real client syncs the read positions at each login: the stand-in keeps none. Without the sync the
  // session counts as not ready and is dropped after its wait.
  client.Queue([](const FakeXmppClient::Sinks& sinks) {
    if (sinks.im) sinks.im->OnSessionMarkSync({});
  });
  out_ << "xmpp roster " << roster_->items().size() << std::endl;
}

void ScriptedChatServer::Deliver(FakeXmppClient& client, const ChatScript::Message& message, size_t index) {
  qvx_xmpp::IMMessageParam record;
  // Checked when the script was read; a failure here would be a codec fault, so it is reported, not sent.
  if (qvx_xmpp::StanzaCodec::Decode(message.stanza, &record) != qvx_xmpp::StanzaError::kNone) {
    out_ << "xmpp message " << index + 1 << " does not decode" << std::endl;
    return;
  }
  // As the real client fills them: the stanza id is the message id and the server-time text a receipt quotes.
  const Hux::CStringW id =
      message.id.IsEmpty() ? Hux::FromUtf8(("scripted-" + std::to_string(index + 1)).c_str()) : message.id;
  record.type = qvx_xmpp::kMessageTypeChat;
  record.from = message.from;
  record.to = BareJid(client.lastLogin().user);
  record.messageId = id;
  record.serverTimeText = id;
  record.serverTimeValue = Hux::FromUtf8(std::to_string(Hux::Time::Now().ToTimeT() * 1000).c_str());
  record.receiptRequested = 1;
  client.Queue([record](const FakeXmppClient::Sinks& sinks) {
    if (sinks.im) sinks.im->OnIMMessage(record);
  });
  out_ << "xmpp message " << Hux::ShownText(id) << " from " << Hux::ShownText(message.from) << std::endl;
}

void ScriptedChatServer::Answer(FakeXmppClient& client, uint32_t tickMs) {
  const std::vector<FakeXmppClient::Sent>& sent = client.sent();
  for (; sendsSeen_ < sent.size(); ++sendsSeen_) {
    const FakeXmppClient::Sent& send = sent[sendsSeen_];
    if (send.op != "SendMessage" && send.op != "SendMessageAlt") continue;
    const Hux::CStringW to = BareJid(send.record.to);
    const auto rule = std::find_if(script_.outbound.begin(), script_.outbound.end(),
                                   [&](const ChatScript::Outbound& r) { return r.to == to; });
    if (rule == script_.outbound.end()) continue;
    if (!rule->bounce.IsEmpty()) {
      const Hux::CStringW id = send.record.messageId;
      const Hux::CStringW error = rule->bounce;
      const Hux::CStringW time = Hux::FromUtf8(std::to_string(Hux::Time::Now().ToTimeT() * 1000).c_str());
      client.Queue([id, time, error](const FakeXmppClient::Sinks& sinks) {
        if (sinks.im) sinks.im->OnMessageUpdated(id, id, time, error);
      });
      out_ << "xmpp bounce " << Hux::ShownText(id) << " to " << Hux::ShownText(to) << " " << Hux::ShownText(error)
           << std::endl;
    } else if (rule->ack) {
      // As the real client reports the server taking a stanza: its id, the server's time as text and as a
      // number of milliseconds, no error.
      const Hux::CStringW id = send.record.messageId;
      const Hux::CStringW time = Hux::FromUtf8(std::to_string(Hux::Time::Now().ToTimeT() * 1000).c_str());
      client.Queue([id, time](const FakeXmppClient::Sinks& sinks) {
        if (sinks.im) sinks.im->OnMessageUpdated(id, time, time, Hux::CStringW());
      });
      out_ << "xmpp ack " << Hux::ShownText(id) << " to " << Hux::ShownText(to) << std::endl;
    }
    if (rule->reply) replies_.push_back({tickMs + static_cast<uint32_t>(rule->answer.afterMs), rule->answer});
  }
  for (auto it = replies_.begin(); it != replies_.end();) {
    if (static_cast<int32_t>(tickMs - it->dueTick) < 0) {
      ++it;
      continue;
    }
    ChatScript::Message reply = std::move(it->message);
    it = replies_.erase(it);
    reply.id = Hux::FromUtf8(("reply-" + std::to_string(++repliesSent_)).c_str());
    Deliver(client, reply, repliesSent_ - 1);
  }
}

void ScriptedChatServer::AnswerSearches(FakeXmppClient& client) {
  const std::vector<FakeXmppClient::Call>& calls = client.calls();
  for (; callsSeen_ < calls.size(); ++callsSeen_) {
    const FakeXmppClient::Call& call = calls[callsSeen_];
    // A search the client refused has no request id and gets no answer.
    if (call.op != "Search" || call.result != 0 || call.args.size() != 3) continue;
    Hux::CStringW filter = Hux::FromUtf8(call.args[0].c_str());
    filter.MakeLower();
    int64_t start = 0;
    int64_t count = 0;
    Hux::StringToInt64(call.args[1], &start);
    Hux::StringToInt64(call.args[2], &count);
    std::vector<qvx_xmpp::RoomItemParam> found;
    for (const qvx_xmpp::RoomItemParam& room : script_.rooms) {
      Hux::CStringW name = room.name;
      if (name.MakeLower().view().find(filter.view()) != std::u16string_view::npos) found.push_back(room);
    }
    const size_t first = static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(found.size())));
    const size_t left = found.size() - first;
    const size_t take = count <= 0 ? left : std::min(left, static_cast<size_t>(count));
    std::vector<qvx_xmpp::RoomItemParam> page(found.begin() + static_cast<std::ptrdiff_t>(first),
                                              found.begin() + static_cast<std::ptrdiff_t>(first + take));
    const int32_t next = first + take < found.size() ? static_cast<int32_t>(first + take) : 0;
    const Hux::CStringW requestId = call.requestId;
    client.Queue([page, next, requestId](const FakeXmppClient::Sinks& sinks) {
      if (sinks.groupChat) sinks.groupChat->OnPublicRoomSearchResult(0, next, page, requestId);
    });
    out_ << "xmpp rooms \"" << Hux::ShownText(call.args[0]) << "\" from " << first << " -> " << page.size() << " next "
         << next << std::endl;
  }
}

}  // namespace hux_test
