// Read positions in the account's private storage (jabber:iq:private): one element <positions
// xmlns="kelu:read:positions"> holding <item jid="..." t="<ms>"/> per session, so a host that signs in reads what
// another host of the account read, and the archive id of the message read (attribute "id") where known, which
// orders the read against messages archived within the same second. A read mark reads the element, keeps the greater
// position and writes it back, one mark after the other; the login reads it and reports it as the session-mark sync.

#include <map>
#include <string>
#include <vector>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

constexpr char kNsReadPositions[] = "kelu:read:positions";
constexpr char kReadPositionsElement[] = "positions";
constexpr size_t kMaxArchiveIdLength = 256;

// A position is a positive decimal count of milliseconds.
bool PositionOf(const std::string& text, int64_t* ms) {
  int64_t value = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      !Hux::StringToInt64(Hux::FromUtf8(text), &value) || value <= 0) {
    return false;
  }
  *ms = value;
  return true;
}

bool ReadPositions(xmpp_stanza_t* answer, ReadPositionItems* positions) {
  positions->clear();
  xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "query", kNsPrivate) : nullptr;
  xmpp_stanza_t* element =
      query ? xmpp_stanza_get_child_by_name_and_ns(query, kReadPositionsElement, kNsReadPositions) : nullptr;
  if (!element) return false;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    if (xmpp_stanza_is_text(c) || !name || std::string(name) != "item") continue;
    const std::string jid = Attr(c, "jid");
    int64_t ms = 0;
    if (!IsBareJid(jid) || !PositionOf(Attr(c, "t"), &ms)) continue;
    ReadPositionItem& kept = (*positions)[jid];
    std::string archiveId = Attr(c, "id");
    if (archiveId.size() > kMaxArchiveIdLength) archiveId.clear();
    if (ms > kept.ms) kept = {ms, archiveId};
  }
  return true;
}

}  // namespace

bool ReadReadPositionsAnswer(const std::string& stanza, std::map<std::string, int64_t>* positions) {
  positions->clear();
  ReadPositionItems items;
  const bool ok = ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadPositions(parsed, &items); });
  for (const auto& [jid, item] : items) (*positions)[jid] = item.ms;
  return ok;
}

void StropheClient::SendReadPositionsIq(int step, const ReadPositionItems* positions, const Hux::CStringW& requestId) {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, positions ? "set" : "get", id.c_str());
  xmpp_stanza_t* element =
      AddChild(ctx_, AddChild(ctx_, iq, "query", kNsPrivate), kReadPositionsElement, kNsReadPositions);
  if (positions) {
    for (const auto& [jid, position] : *positions) {
      xmpp_stanza_t* item = AddChild(ctx_, element, "item");
      xmpp_stanza_set_attribute(item, "jid", jid.c_str());
      xmpp_stanza_set_attribute(item, "t", std::to_string(position.ms).c_str());
      if (!position.archiveId.empty()) xmpp_stanza_set_attribute(item, "id", position.archiveId.c_str());
    }
  }
  Pending pending;
  pending.kind = Pending::kReadPositions;
  pending.requestId = requestId;
  pending.storedStep = step;
  SendIq(iq, std::move(pending));
}

void StropheClient::FetchReadPositionsForLogin() { SendReadPositionsIq(kReadPositionsLogin, nullptr, {}); }

int32_t StropheClient::StoreReadPosition(const Hux::CStringW& session, const std::vector<Hux::CStringW>& texts,
                                         Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  ReadPositionChange change;
  change.jid = Hux::ToUtf8String(session);
  for (const Hux::CStringW& text : texts) {
    int64_t ms = 0;
    if (PositionOf(Hux::ToUtf8String(text), &ms) && ms > change.ms) change.ms = ms;
  }
  if (!IsBareJid(change.jid) || change.ms == 0) return kXmppBadInput;
  change.archiveId = archiveOrder_.IdAt(change.jid, change.ms);
  change.requestId = Hux::FromUtf8(NextId());
  if (requestId) *requestId = change.requestId;
  readPositionChanges_.push_back(std::move(change));
  RunNextReadPositionChange();
  return 0;
}

void StropheClient::RunNextReadPositionChange() {
  if (readPositionChanges_.empty() || readPositionChanges_.front().running) return;
  readPositionChanges_.front().running = true;
  SendReadPositionsIq(kReadPositionsChangeRead, nullptr, readPositionChanges_.front().requestId);
}

void StropheClient::OnReadPositionsAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  ReadPositionItems positions;
  const bool read = pending.storedStep != kReadPositionsChangeWrite;
  // Never stored reads as no positions: the server answers the empty element.
  if (ok && read && !ReadPositions(stanza, &positions)) {
    Hux::LogWarning("xmpp", "the read positions of %s came back unreadable", ownBareJid_);
    ok = false;
  }
  if (pending.storedStep == kReadPositionsLogin) {
    // The session waits for this sync whatever the answer: without one it counts as not ready.
    std::vector<ReadStateEntry> entries;
    for (const auto& [jid, position] : positions) {
      entries.push_back(
          {Hux::FromUtf8(jid), Hux::FromUtf8(std::to_string(position.ms)), Hux::FromUtf8(position.archiveId)});
      // The catch-up that follows orders the messages after the read one behind the read position.
      archiveOrder_.SetReadPosition(jid, position.archiveId, position.ms);
    }
    if (imSink_) imSink_->OnSessionMarkSync(entries);
    return;
  }
  // Only the change that runs now: one that a lost connection dropped has no answer to wait for.
  if (readPositionChanges_.empty() || readPositionChanges_.front().requestId != pending.requestId) return;
  if (ok && pending.storedStep == kReadPositionsChangeRead) {
    const ReadPositionChange& running = readPositionChanges_.front();
    ReadPositionItem& kept = positions[running.jid];
    if (running.ms > kept.ms) kept = {running.ms, running.archiveId};
    SendReadPositionsIq(kReadPositionsChangeWrite, &positions, pending.requestId);
    return;
  }
  if (!ok) Hux::LogWarning("xmpp", "a read position of %s was not stored", ownBareJid_);
  const Hux::CStringW done = readPositionChanges_.front().requestId;
  readPositionChanges_.pop_front();
  RunNextReadPositionChange();
  if (clientSink_) clientSink_->OnPrivateStoreAnswered(done);
}

}  // namespace qvx_xmpp
