// Stored lists 0-3 and the stored value in the account's private storage (jabber:iq:private): each is one
// element of its own namespace holding one <item> per text, so every host of the account reads what another
// wrote. Private storage replaces an element whole, so a change of list 3 reads the list, changes it and
// writes it back, one change after the other.

#include <algorithm>
#include <set>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

// The element's namespace per list (0-3) and for the stored value (4).
constexpr const char* kStoredListNs[] = {"kelu:stored:list0", "kelu:stored:list1", "kelu:stored:list2",
                                         "kelu:stored:list3", "kelu:stored:value"};
// The element has the same name for every list and for the value; only its namespace tells them
// apart.
constexpr char kStoredListElement[] = "list";

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// The text of an element: its text children joined (the parser may split one text in several).
std::string TextOf(xmpp_stanza_t* element) {
  std::string text;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c; c = xmpp_stanza_get_next(c)) {
    const char* part = xmpp_stanza_is_text(c) ? xmpp_stanza_get_text_ptr(c) : nullptr;
    if (part) text += part;
  }
  return text;
}

// The stored element of `ns` in a private-storage answer; false when the answer holds none.
bool ReadStoredList(xmpp_stanza_t* answer, const char* ns, bool list, std::vector<std::string>* items) {
  // Emptied before any check, so a false return never leaves older items behind.
  items->clear();
  xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "query", kNsPrivate) : nullptr;
  xmpp_stanza_t* element = query ? xmpp_stanza_get_child_by_name_and_ns(query, kStoredListElement, ns) : nullptr;
  if (!element) return false;
  // Keeps the first of equal texts in its place: "a", "b", "a", "" reads as "a", "b" for a list,
  // while the value keeps all four.
  std::set<std::string> seen;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    if (xmpp_stanza_is_text(c) || !name || std::string(name) != "item") continue;
    std::string text = TextOf(c);
    // A list holds an id once and no empty one; the value's places count as they stand.
    if (list && (text.empty() || !seen.insert(text).second)) continue;
    items->push_back(std::move(text));
  }
  return true;
}

std::vector<Hux::CStringW> Wide(const std::vector<std::string>& items) {
  std::vector<Hux::CStringW> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(W(item));
  return out;
}

}  // namespace

// Runs an answer given as text through the same reader as the live answers. On false, `items` is
// left empty.
bool ReadStoredListAnswer(const std::string& stanza, const std::string& ns, bool list,
                          std::vector<Hux::CStringW>* items) {
  items->clear();
  std::vector<std::string> texts;
  if (!ReadStanzaText(stanza,
                      [&](xmpp_stanza_t* parsed) { return ReadStoredList(parsed, ns.c_str(), list, &texts); })) {
    return false;
  }
  *items = Wide(texts);
  return true;
}

// Null `items` asks for the element; non-null ones replace it. An empty vector is therefore still
// a write, and it empties the stored list. The iq has no `to`, which in XMPP means the sender's
// own account.
void StropheClient::SendStoredListIq(int list, int step, const std::vector<std::string>* items,
                                     const Hux::CStringW& requestId) {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, items ? "set" : "get", id.c_str());
  xmpp_stanza_t* element =
      AddChild(ctx_, AddChild(ctx_, iq, "query", kNsPrivate), kStoredListElement, kStoredListNs[list]);
  if (items) {
    for (const auto& item : *items) AddTextChild(ctx_, element, "item", item);
  }
  Pending pending;
  // `requestId` is the id the caller was given, not the iq's own id. The step tells
  // OnStoredListAnswer what the answer is for, as all four steps share this kind.
  pending.kind = Pending::kStoredList;
  pending.requestId = requestId;
  pending.storedList = list;
  pending.storedStep = step;
  SendIq(iq, std::move(pending));
}

// Returns 0 once the request is sent; the items or the failure arrive later through the sink under
// `requestId`, except that list 3 is reported without it. When not logged in, the id is left
// empty.
int32_t StropheClient::FetchStoredList(int list, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  const Hux::CStringW id = W(NextId());
  SendStoredListIq(list, kStoredFetch, nullptr, id);
  if (requestId) *requestId = id;
  return 0;
}

// Replaces the whole element, so the caller passes the full list and not a change to it.
int32_t StropheClient::WriteStoredList(int list, const std::vector<Hux::CStringW>& items, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  std::vector<std::string> texts;
  for (const auto& item : items) {
    // For a list, "x", "", "x", "y" is written as "x", "y". The value is written as given, because
    // an empty or repeated text there still holds its place.
    std::string text = U(item);
    const bool keep =
        list == kStoredValueSlot || (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end());
    if (keep) texts.push_back(std::move(text));
  }
  const Hux::CStringW id = W(NextId());
  SendStoredListIq(list, kStoredWrite, &texts, id);
  if (requestId) *requestId = id;
  return 0;
}

// Queues the change and returns before anything is stored. Empty texts are dropped, and a change
// with none left is refused as bad input without being queued.
int32_t StropheClient::ChangeStoredList3(bool add, const std::vector<Hux::CStringW>& items, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  StoredListChange change;
  change.add = add;
  for (const auto& item : items) {
    if (!item.IsEmpty()) change.items.push_back(U(item));
  }
  if (change.items.empty()) return kXmppBadInput;
  change.requestId = W(NextId());
  // Copied out before the change is moved into the queue, and set before the request is sent.
  if (requestId) *requestId = change.requestId;
  storedListChanges_.push_back(std::move(change));
  RunNextStoredListChange();
  return 0;
}

// Starts the front change unless it is already running. Two at once would lose one: with "a"
// stored, adding "b" and adding "c" would both read "a", and the later write would leave "a", "c".
// The front stays queued until its write is answered or a step fails.
void StropheClient::RunNextStoredListChange() {
  if (storedListChanges_.empty() || storedListChanges_.front().running) return;
  storedListChanges_.front().running = true;
  SendStoredListIq(3, kStoredChangeRead, nullptr, storedListChanges_.front().requestId);
}

// Takes the answers of all steps. A change passes through here twice, first with the list it read
// and then with the outcome of its write; a fetch or a plain write passes once.
void StropheClient::OnStoredListAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  const int list = pending.storedList;
  // `list` indexes the namespace table below, so it is checked first.
  if (list < 0 || list > kStoredValueSlot) return;
  const bool change = pending.storedStep == kStoredChangeRead || pending.storedStep == kStoredChangeWrite;
  // Only the change that runs now: one that a lost connection dropped has no answer to wait for.
  if (change && (storedListChanges_.empty() || storedListChanges_.front().requestId != pending.requestId)) return;
  std::vector<std::string> items;
  const bool read = pending.storedStep == kStoredFetch || pending.storedStep == kStoredChangeRead;
  // An unreadable answer becomes a failure. Taken as an empty list, it would make a change write
  // back only its own items and wipe the rest.
  if (ok && read && !ReadStoredList(stanza, kStoredListNs[list], list != kStoredValueSlot, &items)) {
    Hux::LogWarning("xmpp", "the stored list %d of %s came back unreadable", list, ownBareJid_);
    ok = false;
  }
  if (!ok) {
    // A failed change leaves the queue and the next one starts, so one failure does not hold up
    // those behind it.
    if (change) {
      storedListChanges_.pop_front();
      RunNextStoredListChange();
    }
    if (clientSink_) clientSink_->OnRequestError(pending.requestId, kXmppFailed);
    return;
  }
  if (pending.storedStep == kStoredChangeRead) {
    const StoredListChange& running = storedListChanges_.front();
    // With "a", "b" stored, adding "b", "c" gives "a", "b", "c", and removing "a", "c" gives "b".
    // Erasing one match is enough, since ReadStoredList has dropped repeats.
    for (const auto& item : running.items) {
      const auto at = std::find(items.begin(), items.end(), item);
      if (running.add && at == items.end()) items.push_back(item);
      if (!running.add && at != items.end()) items.erase(at);
    }
    // The write goes out under the same request id, by which its answer is matched to the front
    // change. It is sent even when the list came out unchanged.
    SendStoredListIq(3, kStoredChangeWrite, &items, pending.requestId);
    return;
  }
  if (pending.storedStep == kStoredChangeWrite) {
    // Taken out before the pop destroys the entry, as the report below still needs its items.
    const StoredListChange done = std::move(storedListChanges_.front());
    storedListChanges_.pop_front();
    RunNextStoredListChange();
    // The sink is told the items that were asked for, as added or as removed, even if some were
    // already there or already gone. It does not get the resulting list.
    const std::vector<Hux::CStringW> none;
    if (clientSink_)
      clientSink_->OnSessionMarksChanged(done.add ? Wide(done.items) : none, done.add ? none : Wide(done.items));
    return;
  }
  // A missing sink ends the work only here; the steps of a change above must go on without one to
  // keep the queue moving.
  if (!clientSink_) return;
  if (pending.storedStep == kStoredWrite) {
    // A write has no answer of its own: its outcome is the request's error report, 0 when stored.
    clientSink_->OnRequestError(pending.requestId, 0);
    return;
  }
  const std::vector<Hux::CStringW> fetched = Wide(items);
  switch (list) {
    case 0:
      clientSink_->OnStoredList0(pending.requestId, fetched);
      break;
    case 1:
      clientSink_->OnStoredList1(pending.requestId, fetched);
      break;
    case 2:
      clientSink_->OnStoredList2(pending.requestId, fetched);
      break;
    case 3:
      // The only fetch reported without its request id; the sink gets the number of items beside
      // them.
      clientSink_->OnSessionMarksFetched(0, static_cast<int32_t>(fetched.size()), fetched);
      break;
    // After the range check at the top, only the stored value gets here.
    default:
      clientSink_->OnStoredValue(pending.requestId, fetched);
      break;
  }
}

int32_t StropheClient::FetchStoredList0(Hux::CStringW* requestId) { return FetchStoredList(0, requestId); }
int32_t StropheClient::UpdateStoredList0(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return WriteStoredList(0, list, requestId);
}
int32_t StropheClient::FetchStoredValue(Hux::CStringW* requestId) {
  return FetchStoredList(kStoredValueSlot, requestId);
}
int32_t StropheClient::SetStoredValue(const std::vector<Hux::CStringW>& values, Hux::CStringW* requestId) {
  return WriteStoredList(kStoredValueSlot, values, requestId);
}
int32_t StropheClient::FetchStoredList1(Hux::CStringW* requestId) { return FetchStoredList(1, requestId); }
int32_t StropheClient::UpdateStoredList1(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return WriteStoredList(1, list, requestId);
}
int32_t StropheClient::FetchStoredList2(Hux::CStringW* requestId) { return FetchStoredList(2, requestId); }
int32_t StropheClient::UpdateStoredList2(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return WriteStoredList(2, list, requestId);
}
int32_t StropheClient::FetchStoredList3(Hux::CStringW* requestId) { return FetchStoredList(3, requestId); }
// List 3 is changed item by item through the queue, unlike the lists above, which are written
// whole.
int32_t StropheClient::AddToStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return ChangeStoredList3(true, list, requestId);
}
int32_t StropheClient::RemoveFromStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return ChangeStoredList3(false, list, requestId);
}

}  // namespace qvx_xmpp
