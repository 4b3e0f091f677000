// The account's message archive (XEP-0313).

#include <time.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// The field gets no type attribute, unlike FORM_TYPE, which SendArchivePage builds by hand because
// it must be marked hidden.
void AddField(xmpp_ctx_t* ctx, xmpp_stanza_t* form, const char* var, const std::string& value) {
  xmpp_stanza_t* field = AddChild(ctx, form, "field");
  xmpp_stanza_set_attribute(field, "var", var);
  AddTextChild(ctx, field, "value", value);
}

// Looks at direct children only and compares the name, not the namespace. A null parent gives
// null, so a missing wrapper needs no check by the caller. Text nodes have no name in libstrophe
// and are passed over.
xmpp_stanza_t* FirstElement(xmpp_stanza_t* parent, const char* name) {
  for (xmpp_stanza_t* c = parent ? xmpp_stanza_get_children(parent) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* n = xmpp_stanza_get_name(c);
    if (n && std::string(n) == name) return c;
  }
  return nullptr;
}

}  // namespace

// ---- Message archive ---------------------------------------------------------------------------

void StropheClient::SetServerTime(IMMessageParam* record, int64_t ms) {
  // The same instant is stored twice, as decimal text and as a time: 1700000000123 becomes that
  // text, and 1700000000 s plus 123 ms.
  record->serverTimeValue = Hux::FromUtf8(std::to_string(ms));
  record->time = Hux::Time::FromTimeT(static_cast<time_t>(ms / 1000)) + Hux::TimeDelta::FromMilliseconds(ms % 1000);
}

// Writes *ms only on success, as UTC milliseconds since the epoch. "2024-03-01T12:00:00.5+02:00"
// is read as 10:00:00.500 UTC.
bool ParseXmppTimeStamp(const std::string& text, int64_t* ms) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date and time take 19 characters and a zone at least one more, hence 20. This length check
  // also keeps the fixed positions read below inside the text.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  // Digits only: no sign, no space.
  auto number = [&](size_t at, size_t length, int* out) {
    const char* first = text.data() + at;
    // from_chars alone would take a leading minus, so "-1" could pass as a two-character field.
    if (!std::all_of(first, first + length, [](char c) { return c >= '0' && c <= '9'; })) return false;
    auto [end, ec] = std::from_chars(first, first + length, *out);
    return ec == std::errc() && end == first + length;
  };
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour) ||
      !number(14, 2, &minute) || !number(17, 2, &second)) {
    return false;
  }
  // Second 60 admits a leap second; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  size_t at = 19;
  int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    int digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      // Digits past the third are consumed but dropped, so .1239 gives 123 ms: cut, not rounded.
      if (digits < 3) fraction = fraction * 10 + (text[at] - '0');
    }
    if (digits == 0) return false;
    // Scales a short fraction to milliseconds: ".5" holds 5 after one digit, and two more rounds
    // make it 500.
    for (; digits < 3; ++digits) fraction *= 10;
  }
  int offsetMinutes = 0;
  // Both forms of zone must end the text exactly, so a missing zone or anything after it is
  // refused. The length is compared first, which keeps text[at] in range.
  if (at + 1 == text.size() && text[at] == 'Z') {
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int oh = 0, om = 0;
    if (!number(at + 1, 2, &oh) || !number(at + 4, 2, &om) || oh > 23 || om > 59) return false;
    // Minutes east of UTC, to be subtracted from the local reading: +02:00 gives 120, -05:30 gives
    // -330.
    offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
  } else {
    return false;
  }
  struct tm utc {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm takes the fields as UTC; mktime would shift them by the host's own time zone.
  const time_t seconds = timegm(&utc);
  *ms = (static_cast<int64_t>(seconds) - offsetMinutes * 60) * 1000 + fraction;
  return true;
}

// Returns 0 once the first page is sent or held for the login's answers; the messages and the end
// of the run come later through the sinks. On any refusal *requestId stays empty.
int32_t StropheClient::QueryArchive(const ArchiveQuery& query, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string with = U(query.with);
  if ((!with.empty() && !IsBareJid(with)) || query.pageSize < 1 || query.pageSize > ArchiveQuery::kMaxPageSize ||
      query.maxPages < 1 || query.maxPages > ArchiveQuery::kMaxPages || query.startMs < 0 || query.endMs < 0) {
    return kXmppBadInput;
  }
  // Runs whose page the connection's end took are over.
  std::erase_if(archiveRuns_, [this](const auto& entry) { return pending_.count(entry.second.iqId) == 0; });
  const std::string id = NextId();
  ArchiveRun& run = archiveRuns_[id];
  // The run works on its own copy, because OnArchiveAnswer moves beforeId or afterId in it from
  // page to page.
  run.query = query;
  SendArchivePage(id, run);
  if (requestId) *requestId = W(id);
  return 0;
}

// Asks for one page, the first or a later one, from the position held in run.query. Two ids are in
// play: the request id names the run through all its pages, the iq id just this page.
void StropheClient::SendArchivePage(const std::string& requestId, ArchiveRun& run) {
  // Must be the id of the latest page: QueryArchive takes a run as over when pending_ no longer
  // holds it.
  run.iqId = NextId();
  ++run.pages;
  const ArchiveQuery& q = run.query;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", run.iqId.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsMam);
  // Each result carries this id back, which is how OnArchiveResult finds the run whatever page it
  // belongs to.
  xmpp_stanza_set_attribute(query, "queryid", requestId.c_str());
  xmpp_stanza_t* form = AddChild(ctx_, query, "x", kNsData);
  xmpp_stanza_set_type(form, "submit");
  xmpp_stanza_t* formType = AddChild(ctx_, form, "field");
  xmpp_stanza_set_attribute(formType, "var", "FORM_TYPE");
  xmpp_stanza_set_attribute(formType, "type", "hidden");
  AddTextChild(ctx_, formType, "value", kNsMam);
  if (!q.with.IsEmpty()) AddField(ctx_, form, "with", U(q.with));
  // A zero start or end adds no field, which leaves the range open on that side.
  if (q.startMs > 0) AddField(ctx_, form, "start", XmppTimeStampOf(q.startMs));
  if (q.endMs > 0) AddField(ctx_, form, "end", XmppTimeStampOf(q.endMs));
  xmpp_stanza_t* set = AddChild(ctx_, query, "set", kNsRsm);
  // Backward pages follow each other until the page size in chat messages: the archive also keeps receipts and
  // other stanzas without a body, which count against a page.
  const int32_t max = q.backward ? std::max(1, q.pageSize - run.delivered) : q.pageSize;
  // With a page size of 50 and 30 messages already delivered, a backward run asks for 20 more; a
  // forward run asks for 50 each time.
  AddTextChild(ctx_, set, "max", std::to_string(max));
  if (q.backward) {
    // An empty <before/> asks for the newest page.
    if (q.beforeId.IsEmpty()) {
      AddChild(ctx_, set, "before");
    } else {
      AddTextChild(ctx_, set, "before", U(q.beforeId));
    }
  } else if (!q.afterId.IsEmpty()) {
    AddTextChild(ctx_, set, "after", U(q.afterId));
  }
  Pending pending;
  pending.kind = Pending::kArchive;
  pending.requestId = W(requestId);
  // The entry in pending_ is made even while the request is held, so the run is not mistaken for a
  // finished one. The stanza is given away here and must not be touched afterwards.
  SendIqAfterLoginAnswers(iq, std::move(pending));
}

namespace strophe {

// Sorts a stanza into four outcomes: no archive result, a result with nothing to keep, a message
// refused by the checks (the reason is in out->error), or a message ready to hand on. The record
// is complete only for kMessage; the other outcomes may leave it partly filled.
ArchiveResultKind ReadArchiveResult(xmpp_stanza_t* stanza, const std::string& ownBareJid, ArchiveResultRead* out) {
  xmpp_stanza_t* result = xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kNsMam);
  if (!result) return ArchiveResultKind::kNotResult;
  // Only the account's own archive answers.
  const std::string from = Attr(stanza, "from");
  if (!from.empty() && from != ownBareJid) return ArchiveResultKind::kSkipped;
  // Read before the message is judged, so that a refused one can still be matched to its run.
  out->queryId = Attr(result, "queryid");
  xmpp_stanza_t* forwarded = xmpp_stanza_get_child_by_name_and_ns(result, "forwarded", kNsForward);
  xmpp_stanza_t* message = FirstElement(forwarded, "message");
  if (!message) return ArchiveResultKind::kSkipped;
  const std::string type = Attr(message, "type");
  // Room messages live in each room's own archive; errors and bodiless stanzas carry no message, except an
  // encrypted one, whose text is in its payload only (dropped, a refilled history would lack it).
  if (type == "groupchat" || type == "error" ||
      (!xmpp_stanza_get_child_by_name(message, "body") &&
       !xmpp_stanza_get_child_by_name_and_ns(message, "e2e", "kelu:xmpp:e2e")))
    return ArchiveResultKind::kSkipped;
  IMMessageParam& record = out->record;
  out->error = CheckStanzaTree(message);
  // Decoding runs only on a tree that passed the checks; either step's failure ends up in the same
  // field.
  if (out->error == StanzaError::kNone) out->error = DecodeStanzaTree(message, &record);
  if (out->error != StanzaError::kNone) return ArchiveResultKind::kRefused;
  const std::string id = Attr(message, "id");
  const std::string sender = BareJid(Attr(message, "from"));
  const std::string recipient = BareJid(Attr(message, "to"));
  // A copy without an id could never be told from one already stored.
  if (id.empty() || sender.empty()) return ArchiveResultKind::kSkipped;
  xmpp_stanza_t* delay = xmpp_stanza_get_child_by_name_and_ns(forwarded, "delay", kNsDelay);
  // Without a readable stamp stampMs means nothing, and OnArchiveResult uses the local clock
  // instead.
  out->hasStamp = delay && ParseXmppTimeStamp(Attr(delay, "stamp"), &out->stampMs);
  // Set after the decode, so these values replace whatever it left in the record. A receipt
  // request in the archived copy is cleared too.
  record.messageId = W(id);
  record.serverTimeText = W(id);
  record.receiptRequested = 0;
  record.type = kMessageTypeChat;
  record.sessionJid = Hux::CStringW();
  record.from = W(sender);
  record.senderResource = W(ResourceOf(Attr(message, "from")));
  if (sender == ownBareJid) {
    // Sent from this account: the conversation is the recipient's.
    if (recipient.empty() || recipient == ownBareJid) return ArchiveResultKind::kSkipped;
    record.to = W(recipient);
    record.realTo = W(recipient);
  } else {
    record.to = W(ownBareJid);
    record.realTo = Hux::CStringW();
  }
  // The peer is the other side in both directions: for the account a@x, a message from a@x to b@x
  // and one from b@x to a@x both give b@x.
  out->peer = Hux::ToUtf8String(sender == ownBareJid ? record.to : record.from);
  // The archive's own id, distinct from the message id above; paging and ordering go by this one.
  out->archiveId = Attr(result, "id");
  record.archiveId = W(out->archiveId);
  return ArchiveResultKind::kMessage;
}

}  // namespace strophe

bool ReadArchiveResultAnswer(const std::string& stanza, const std::string& ownBareJid, ArchiveResultRead* read,
                             ArchiveResultKind* kind) {
  *read = ArchiveResultRead();
  *kind = ArchiveResultKind::kNotResult;
  // The callback returns true for a skipped or refused message as well, so the outcome must be
  // read from *kind.
  return ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) {
    *kind = ReadArchiveResult(parsed, ownBareJid, read);
    return true;
  });
}

// True means the stanza was an archive's answer and is dealt with, even when its message was
// dropped; false means it was none.
bool StropheClient::OnArchiveResult(xmpp_stanza_t* stanza) {
  // Most messages are live ones: the large record is made only for an archive's answer.
  if (!xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kNsMam)) return false;
  ArchiveResultRead read;
  const ArchiveResultKind kind = ReadArchiveResult(stanza, ownBareJid_, &read);
  if (kind == ArchiveResultKind::kNotResult) return false;
  // Only a query still running.
  auto run = archiveRuns_.find(read.queryId);
  // A skipped message does not raise `delivered`, so a backward run makes up for it with a further
  // page. Results for a run that has ended are dropped here.
  if (kind == ArchiveResultKind::kSkipped || run == archiveRuns_.end()) return true;
  if (kind == ArchiveResultKind::kRefused) {
    Hux::LogWarning("xmpp", "dropped an archived message that failed the stanza checks (%d)",
                    static_cast<int>(read.error));
    return true;
  }
  IMMessageParam& record = read.record;
  const int64_t stampMs = read.hasStamp ? read.stampMs : Hux::Time::MM_Now().ToTimeT() * 1000;
  record.serverTimeValue = W(std::to_string(stampMs));
  record.historyIq = W(run->first);
  // Counts over the whole run, whereas `page` holds just the messages since the last hand-over.
  ++run->second.delivered;
  // Timed once the page is whole: a backward page from its newest message down, a forward page in order, each new
  // message below what the page brings after it that was handed on before.
  run->second.page.push_back({std::move(record), read.peer, read.archiveId, stampMs});
  return true;
}

void StropheClient::FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms) {
  archiveOrder_.Follow(U(peer), U(archiveId), ms);
}

void StropheClient::AskStoredMessagesWith(StoredMessageAsker asker) {
  // An empty asker must clear the stored one: wrapped in the lambda below it would look set and
  // throw when called.
  if (!asker) {
    archiveOrder_.SetStoredAsker(nullptr);
    return;
  }
  archiveOrder_.SetStoredAsker([asker = std::move(asker)](const std::string& peer, ArchiveOrder::Stored* stored) {
    Hux::CStringW archiveId;
    int64_t ms = 0;
    if (!asker(W(peer), &archiveId, &ms)) return false;
    stored->archiveId = U(archiveId);
    stored->ms = ms;
    return true;
  });
}

// Gives the page's messages their final times and passes them to the message sink. It must run
// before the position in run.query moves, since the ordering needs the one this page was asked
// with.
void StropheClient::HandOnPage(ArchiveRun& run) {
  std::vector<ArchiveRun::PageEntry> page;
  // Taken out of the run first: the next page starts empty, and the loop below relies on nothing a
  // sink call could erase.
  page.swap(run.page);
  if (page.empty()) return;
  std::vector<int64_t> times;
  if (run.query.backward) {
    // A backward query names one conversation.
    std::vector<std::pair<std::string, int64_t>> stamps;
    for (const auto& entry : page) stamps.push_back({entry.archiveId, entry.stampMs});
    times = archiveOrder_.BackwardPage(U(run.query.with), U(run.query.beforeId), stamps);
  } else {
    std::vector<ArchiveOrder::ForwardItem> items;
    for (const auto& entry : page) items.push_back({entry.peer, entry.archiveId, entry.stampMs});
    // `pages` was raised when the page was sent, so the last argument is false for the first page
    // and true from the second on.
    times = archiveOrder_.ForwardPage(items, U(run.query.afterId), run.pages > 1);
  }
  for (size_t i = 0; i < page.size(); ++i) {
    // Replaces the stamp set on arrival. The times must match the page entry for entry.
    SetServerTime(&page[i].record, times[i]);
    // Tested for each message, since a handler may remove the sink midway.
    if (imSink_) imSink_->OnIMMessage(page[i].record);
  }
}

// Runs when a page's iq is answered: hands on the messages gathered so far, then ends the run or
// asks for the next page.
void StropheClient::OnArchiveAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  const std::string requestId = U(pending.requestId);
  auto run = archiveRuns_.find(requestId);
  if (run == archiveRuns_.end()) return;
  // The page's messages go on also when the query ends badly: what came is the archive's.
  HandOnPage(run->second);
  // Looked up again because a sink called in between may have ended the run, which would leave the
  // old iterator dangling.
  run = archiveRuns_.find(requestId);
  if (run == archiveRuns_.end()) return;
  xmpp_stanza_t* fin = ok ? xmpp_stanza_get_child_by_name_and_ns(stanza, "fin", kNsMam) : nullptr;
  if (!fin) {
    Hux::LogWarning("xmpp", "the chat server did not answer the archive query of %s", ownBareJid_);
    EndArchiveRun(requestId, kArchiveFailed, std::string(), std::string());
    return;
  }
  xmpp_stanza_t* set = xmpp_stanza_get_child_by_name_and_ns(fin, "set", kNsRsm);
  const std::string first = ChildText(set, "first");
  const std::string last = ChildText(set, "last");
  const std::string complete = Attr(fin, "complete");
  ArchiveRun& current = run->second;
  // An empty `last` also ends the run: the page held nothing, so there is no position to go on
  // from.
  const bool ended = complete == "true" || complete == "1" || last.empty();
  if (current.query.backward) {
    // Pages go back in time, so each one moves `oldest` while `newest` stays with the first. Pages
    // m81 to m100 and then m61 to m80 give m61 and m100.
    if (!first.empty()) current.oldest = first;
    if (current.newest.empty()) current.newest = last;
    // A backward run stops at the archive's end, at enough messages or at the page limit; only the
    // first is reported as complete.
    if (ended || current.delivered >= current.query.pageSize || current.pages >= current.query.maxPages) {
      // Copies: the run ends (and is erased) before its ids are reported.
      const std::string oldest = current.oldest, newest = current.newest;
      EndArchiveRun(requestId, ended ? kArchiveComplete : kArchiveMore, oldest, newest);
      return;
    }
    current.query.beforeId = W(first);
    SendArchivePage(requestId, current);
    return;
  }
  // Tested before the page limit, so a run whose last allowed page reaches the archive's end
  // reports complete, not more.
  if (ended) {
    EndArchiveRun(requestId, kArchiveComplete, first, last);
    return;
  }
  if (current.pages >= current.query.maxPages) {
    // A forward run reports the ids of its last page, not of the whole run; `last` is where a
    // later query can go on.
    EndArchiveRun(requestId, kArchiveMore, first, last);
    return;
  }
  current.query.afterId = W(last);
  SendArchivePage(requestId, current);
}

void StropheClient::EndArchiveRun(const std::string& requestId, int32_t code, const std::string& first,
                                  const std::string& last) {
  // Erased before the sinks are called, so a handler that starts a new query no longer meets this
  // run. The arguments must therefore not refer to strings inside the run.
  archiveRuns_.erase(requestId);
  if (!clientSink_) return;
  const Hux::CStringW id = W(requestId);
  clientSink_->OnHistorySyncProgress(id, code, {W(first), W(last)});
  // Follows the progress report for every end, a failed one included. The sink is tested again
  // because that report may have removed it.
  if (clientSink_) clientSink_->OnHistorySyncDone(id);
}

}  // namespace qvx_xmpp
