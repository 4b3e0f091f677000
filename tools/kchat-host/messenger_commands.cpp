/*
 * Prints a chat messenger's events as text lines and runs the typed commands read, edit,
 * delete-msg, presence and history against it. The application's UI sink posts an attach task on
 * each OnPTAppEvent call. Once the API has a messenger, that task installs one shared printing
 * sink in it and remembers the messenger in g_attachedTo. Callbacks then flow from the messenger
 * to the output stream, with send failures and login trouble also passed to ChatFailureReport for
 * standard error. Commands take the other way: they look the messenger up from the API at each
 * call, so they do not depend on the attach having happened.
 */
#include "tools/kchat-host/messenger_commands.h"

#include <iostream>
#include <memory>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/message_loop.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/messenger_db.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/user_profile_request.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "scheduling/invitation_dispatch.h"
#include "scheduling/invitation_notify_record.h"
#include "tools/kchat-host/chat_commands.h"
#include "tools/kchat-host/chat_failure_report.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/cpu_marks.h"
#include "tools/kchat-host/e2e_commands.h"
#include "tools/kchat-host/gif_commands.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/send_commands.h"
#include "tools/kchat-host/shown_text.h"
#include "ui/printing_ui_sink.h"

namespace {

using ns_kelu_messager::CKeluMessenger;
using ns_kelu_messager::IKeluMessenger;

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// The messenger that g_ui was last installed in, not owned here. It is null until
// AttachMessengerUI first finds a messenger, so each reader tests it before use.
CKeluMessenger* g_attachedTo = nullptr;

// Looks the message up in the attached messenger's container. Null comes back when nothing is
// attached or the local id is empty, and callers also treat a null from the container as "state
// unknown".
ns_kelu_messager::CKeluMessage* CachedMessage(const Hux::CStringW& session, const Hux::CStringW& localId) {
  if (!g_attachedTo || localId.IsEmpty()) return nullptr;
  return g_attachedTo->GetMessageContainer()->GetCachedMessageAdapter(session, localId);
}

// A failed send result is said on standard error once the message ended failed: a text lost with the
// connection and queued to go out again is on its way still.
void NoteSendFailed(const Hux::CStringW& session, const Hux::CStringW& localId, int32_t code) {
  CKeluMessenger* messenger = g_attachedTo;
  // The fields that need the messenger are filled in only when one is attached. Chat, local id and
  // code are set either way, so a report can still be made without it.
  ChatFailureReport::SendFailure failure;
  failure.chat = ShownText(session);
  failure.localId = ShownText(localId);
  failure.code = code;
  if (messenger) {
    // The message may no longer be found. Then notMember is false and the failure is reported by
    // its code alone.
    ns_kelu_messager::CKeluMessage* message = CachedMessage(session, localId);
    failure.notMember = message && message->GetMessageState() == ns_kelu_messager::kMessageStateNotMember;
    failure.chatLoggedIn = static_cast<IKeluMessenger*>(messenger)->IsXmppLoggedIn();
  }
  // Failed while the link is down: it was handed to the server and the link was lost before the answer.
  if (code == -1 && messenger && !failure.chatLoggedIn && !failure.notMember) {
    // Done before the queue test below, so a message that is queued to go out again is recorded as
    // handed over too.
    ChatFailureReport::NoteHandedOver(failure.chat, failure.localId);
  }
  // A message still in the resend queue ends here without a report. Its failure is said only if a
  // later result arrives when it is no longer queued.
  if (messenger && !localId.IsEmpty() && messenger->ResendQueue().IsQueued(session, localId)) return;
  ChatFailureReport::OnSendResult(failure, std::cerr);
}

// Ended sent (the server's answer, or its archive's copy), not merely stored and queued.
void NoteSendSettled(const Hux::CStringW& session, const Hux::CStringW& localId) {
  // A result of 0 alone does not prove delivery, so the message's own state decides. A message
  // that is not found, or is in another state, is left unrecorded.
  ns_kelu_messager::CKeluMessage* message = CachedMessage(session, localId);
  if (message && message->GetMessageState() == ns_kelu_messager::kMessageStateSent) {
    ChatFailureReport::NoteSent(Utf8(session), Utf8(localId));
  }
}

// Turns messenger callbacks into flushed lines, mostly "msg." plus the callback's name and its
// values, while transfer and file progress use "host: ". Free text such as names is put in quotes
// because it may contain spaces. A few callbacks do more than print: new messages, send results,
// decrypted messages and logins also feed the chat and failure notes. Parameters left unnamed,
// such as the event times, are not printed.
class PrintingMessengerUI : public ns_kelu_messager::IKeluMessengerUISink {
 public:
  // Keeps a reference to the stream, not a copy. The one instance lives in g_ui, so the stream
  // must stay alive for as long as callbacks can arrive.
  explicit PrintingMessengerUI(std::ostream& out) : out_(out) {}
  void OnUserDataReady() override { out_ << "msg.OnUserDataReady" << std::endl; }
  void OnNewMessage(const Hux::CStringW& s, const Hux::CStringW& from, const Hux::CStringW& id) override {
    out_ << "msg.OnNewMessage " << ShownText(s) << " " << ShownText(from) << " " << ShownText(id) << std::endl;
    // Called after the event line, so whatever it writes to the same stream follows that line. The
    // last argument is true here and false for a message that became readable later, in
    // OnE2EMessageEvent.
    NoteNewMessage(g_attachedTo, s, from, id, out_, true);
  }
  // The plain result line comes first, then the follow-ups. A result of 0 goes to NoteFileSent and
  // NoteSendSettled, which both check the message's state again; another value goes to
  // NoteSendFailed.
  void OnMessageSendResult(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    out_ << "msg.OnMessageSendResult " << ShownText(s) << " " << ShownText(id) << " " << r << std::endl;
    NoteFileSent(s, id, r);
    if (r != 0) NoteSendFailed(s, id, r);
    if (r == 0) NoteSendSettled(s, id);
  }
  void OnTransferProgress(const Hux::CStringW& s, const Hux::CStringW& id, int32_t percent, uint32_t done,
                          uint32_t) override {
    // The last argument of the callback is not printed. With percent 40 and done 4096 the line
    // ends in "40% 4096".
    out_ << "host: transfer " << ShownText(s) << " " << ShownText(id) << " " << percent << "% " << done << std::endl;
  }
  // A URL download registered with the transfers ("web-share ... register").
  void OnTransferProgressC(const Hux::CStringW& id, int32_t percent, uint32_t done, uint32_t) override {
    // There is no chat for such a download, so the line has one field fewer than the one from
    // OnTransferProgress: the id follows "transfer" directly.
    out_ << "host: transfer " << ShownText(id) << " " << percent << "% " << done << std::endl;
  }
  void OnTransferEventA(const Hux::CStringW& s, const Hux::CStringW& id) override {
    out_ << "host: transfer " << ShownText(s) << " " << ShownText(id) << " download stalled" << std::endl;
  }
  void OnTransferEventB(const Hux::CStringW& s, const Hux::CStringW& id) override {
    out_ << "host: transfer " << ShownText(s) << " " << ShownText(id) << " upload stalled" << std::endl;
  }
  void OnSessionListChanged() override { out_ << "msg.OnSessionListChanged" << std::endl; }
  void OnBuddiesPresenceChanged(const std::vector<Hux::CStringW>& jids) override {
    out_ << "msg.OnBuddiesPresenceChanged";
    for (const auto& j : jids) out_ << " " << ShownText(j);
    out_ << std::endl;
  }
  void OnBuddyPresenceChanged(const Hux::CStringW& jid) override {
    out_ << "msg.OnBuddyPresenceChanged " << ShownText(jid) << std::endl;
  }
  void OnBuddiesPresenceChangedEx(const std::vector<Hux::CStringW>& updated,
                                  const std::vector<Hux::CStringW>& unanswered) override {
    out_ << "msg.OnBuddiesPresenceChangedEx";
    for (const auto& j : updated) out_ << " " << ShownText(j);
    // The bar is written even when a list is empty, so a reader can tell the sides apart: updated
    // contacts stand before it and unanswered ones after it. With both lists empty the line is
    // just the name and " |".
    out_ << " |";
    for (const auto& j : unanswered) out_ << " " << ShownText(j);
    out_ << std::endl;
  }
  void OnSessionMarksFetched() override { out_ << "msg.OnSessionMarksFetched" << std::endl; }
  void OnSessionMarksChanged(const std::vector<Hux::CStringW>& added) override {
    out_ << "msg.OnSessionMarksChanged";
    for (const auto& id : added) out_ << " " << ShownText(id);
    out_ << std::endl;
  }
  void OnSessionMarksChangedEx(const std::vector<Hux::CStringW>& removed) override {
    out_ << "msg.OnSessionMarksChangedEx";
    for (const auto& id : removed) out_ << " " << ShownText(id);
    out_ << std::endl;
  }
  void OnBuddyRemoved(const Hux::CStringW& jid, int32_t v) override {
    out_ << "msg.OnBuddyRemoved " << ShownText(jid) << " " << v << std::endl;
  }
  void OnBuddyGroupsChanged(const std::vector<Hux::CStringW>& ids) override {
    out_ << "msg.OnBuddyGroupsChanged";
    for (const auto& i : ids) out_ << " " << ShownText(i);
    out_ << std::endl;
  }
  void OnE2ECheckDue() override { out_ << "msg.OnE2ECheckDue" << std::endl; }
  void OnDataSyncEvent(const Hux::CStringW& id, const ns_kelu_messager::HistoryRequestParam& r, int32_t code,
                       int32_t count) override {
    // Of the request record only the session id is shown. The code and the count follow it in that
    // order.
    out_ << "msg.OnDataSyncEvent " << ShownText(id) << " " << ShownText(r.sessionId) << " " << code << " " << count
         << std::endl;
  }
  void OnXmppTextEvent(const Hux::CStringW& t, int32_t v) override {
    out_ << "msg.OnXmppTextEvent " << ShownText(t) << " " << v << std::endl;
  }
  void OnBuddyInfoChanged(const Hux::CStringW& jid) override {
    out_ << "msg.OnBuddyInfoChanged " << ShownText(jid) << std::endl;
  }
  void OnGroupEvent(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& account,
                    const Hux::CStringW& roomJid, const Hux::Time&, const std::vector<Hux::CStringW>& jids) override {
    out_ << "msg.OnGroupEvent " << code << " " << ShownText(account) << " " << ShownText(roomJid) << " \""
         << ShownText(room.room.name) << "\"";
    for (const auto& j : jids) out_ << " " << ShownText(j);
    out_ << std::endl;
  }
  void OnGroupEvent31(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room, const Hux::CStringW& name,
                      const Hux::Time&) override {
    out_ << "msg.OnGroupEvent31 " << code << " " << ShownText(actor) << " " << ShownText(room) << " \""
         << ShownText(name) << "\"" << std::endl;
  }
  void OnGroupEvent32(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room, uint32_t low, uint32_t high,
                      const Hux::Time&) override {
    out_ << "msg.OnGroupEvent32 " << code << " " << ShownText(actor) << " " << ShownText(room) << " " << low << " "
         << high << std::endl;
  }
  void OnGroupEvent33(int32_t code, const Hux::CStringW& account, const Hux::CStringW& room,
                      const Hux::Time&) override {
    out_ << "msg.OnGroupEvent33 " << code << " " << ShownText(account) << " " << ShownText(room) << std::endl;
  }
  void OnGroupJidEvent(const Hux::CStringW& jid) override {
    out_ << "msg.OnGroupJidEvent " << ShownText(jid) << std::endl;
  }
  // The request id, the group (B), the code and the answer's web file ids.
  void PrintFileSync(const char* name, const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                     const std::string& group = std::string()) {
    // The group text is either empty or brings its own trailing space, so the code can follow it
    // directly. Request r1 with code 0 and files f1 and f2 gives "r1 0 2 f1 f2", and with group g
    // it gives "r1 g 0 2 f1 f2". The number before the ids is how many follow.
    out_ << "msg." << name << " " << ShownText(id) << " " << group << code << " " << ids.size();
    for (const auto& file : ids) out_ << " " << ShownText(file);
    out_ << std::endl;
  }
  void OnFileInfoEventA(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t) override {
    PrintFileSync("OnFileInfoEventA", id, code, ids);
  }
  void OnFileInfoEventB(const Hux::CStringW& id, const Hux::CStringW& group, int32_t code,
                        const std::vector<Hux::CStringW>& ids, int64_t) override {
    // The space belongs to the argument: PrintFileSync puts none between the group and the code.
    PrintFileSync("OnFileInfoEventB", id, code, ids, ShownText(group) + " ");
  }
  void OnFileInfoEventC(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t) override {
    PrintFileSync("OnFileInfoEventC", id, code, ids);
  }
  void OnFileInfoEventD(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t) override {
    PrintFileSync("OnFileInfoEventD", id, code, ids);
  }
  void OnFileInfoEventE(const Hux::CStringW& id) override {
    out_ << "msg.OnFileInfoEventE " << ShownText(id) << std::endl;
  }
  void OnFileInfoEventF(const Hux::CStringW& id) override {
    out_ << "msg.OnFileInfoEventF " << ShownText(id) << std::endl;
  }
  void OnFileInfoRecord(const Hux::CStringW& id) override {
    out_ << "msg.OnFileInfoRecord " << ShownText(id) << std::endl;
  }
  void OnFileQueryResult(const Hux::CStringW& id, int32_t code,
                         const ns_kelu_messager::WebFileShareList& list) override {
    // The head line carries the number of entries, and one "msg.file" line follows for each, so a
    // reader knows how many to expect. For each file only the number of shares is given, not the
    // groups themselves.
    out_ << "msg.OnFileQueryResult " << ShownText(id) << " " << code << " " << list.entries.size() << std::endl;
    for (const auto& entry : list.entries) {
      out_ << "msg.file " << ShownText(entry.webFileId) << " \"" << ShownText(entry.name) << "\" shares "
           << entry.groups.size() << std::endl;
    }
  }
  void OnFileQueryResultEx(const Hux::CStringW& id, int32_t code, const ns_kelu_messager::WebFileList& list) override {
    out_ << "msg.OnFileQueryResultEx " << ShownText(id) << " " << code << " " << list.entries.size() << std::endl;
    for (const auto& entry : list.entries) {
      // This list keeps its texts by position: index 0 is printed where the id stands and index 2
      // where the name stands. The line has the same "msg.file" start as in OnFileQueryResult but
      // ends in a size instead of a share count.
      out_ << "msg.file " << ShownText(entry.texts[0]) << " \"" << ShownText(entry.texts[2]) << "\" size "
           << entry.value << std::endl;
    }
  }
  void OnXmppEvent92(const Hux::CStringW& value, int32_t flag) override {
    out_ << "msg.OnXmppEvent92 " << ShownText(value) << " " << flag << std::endl;
  }
  // Said where the user looks: messages missing from the history have a reason.
  void OnStoreWritesChanged(int32_t taken, int32_t fetchedAgain) override {
    out_ << "msg.OnStoreWritesChanged " << taken << " " << fetchedAgain << std::endl;
    // Zero means writes are refused, any other value that they are accepted again. The event line
    // goes to the normal output in both cases, and the sentence for the user goes to standard
    // error. The count is put into the sentence only in the second case.
    if (!taken) {
      std::cerr << "host: the message database refuses writes (a full disk?): messages are not stored until it "
                   "takes them again, then fetched again from the chat server"
                << std::endl;
    } else {
      std::cerr << "host: the message database takes writes again: " << fetchedAgain
                << " message(s) fetched again from the chat server" << std::endl;
    }
  }
  void OnChatSessionEvent(const Hux::CStringW& account, const Hux::CStringW& from, const Hux::CStringW& to) override {
    out_ << "msg.OnChatSessionEvent " << ShownText(account) << " " << ShownText(from) << " " << ShownText(to)
         << std::endl;
  }
  void OnGroupEvent37(const Hux::CStringW& room, const Hux::CStringW& name, const Hux::Time&) override {
    out_ << "msg.OnGroupEvent37 " << ShownText(room) << " \"" << ShownText(name) << "\"" << std::endl;
  }
  void OnGroupEvent38(int32_t code, const Hux::CStringW& account, const Hux::CStringW& room, const Hux::CStringW& name,
                      const Hux::Time&) override {
    out_ << "msg.OnGroupEvent38 " << code << " " << ShownText(account) << " " << ShownText(room) << " \""
         << ShownText(name) << "\"" << std::endl;
  }
  void OnGroupEvent39(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                      const std::vector<Hux::CStringW>& jids, const Hux::Time&) override {
    out_ << "msg.OnGroupEvent39 " << code << " " << ShownText(actor) << " " << ShownText(room);
    for (const auto& j : jids) out_ << " " << ShownText(j);
    out_ << std::endl;
  }
  // The results of member changes (a removal by the owner, members added) and their room events.
  void OnGroupMembersChanged(int32_t kind, const Hux::CStringW& actor, const Hux::CStringW& room,
                             const ns_kelu_messager::MemberPairList& members, const Hux::Time&,
                             const ns_kelu_messager::MemberPairList& notAdded) override {
    out_ << "msg.OnGroupMembersChanged " << kind << " " << ShownText(actor) << " " << ShownText(room);
    for (const auto& m : members) out_ << " " << ShownText(m.first);
    // Separates the members of the change from those who were not added, and is written even when
    // the second list is empty. Only the first half of each member pair is shown.
    out_ << " |";
    for (const auto& m : notAdded) out_ << " " << ShownText(m.first);
    out_ << std::endl;
  }
  void OnGroupMemberEvent(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                          const Hux::CStringW& member, const Hux::Time&) override {
    out_ << "msg.OnGroupMemberEvent " << code << " " << ShownText(actor) << " " << ShownText(room) << " "
         << ShownText(member) << std::endl;
  }
  void OnGroupMembersEvent(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                           const ns_kelu_messager::MemberPairList& members, const Hux::Time&) override {
    out_ << "msg.OnGroupMembersEvent " << code << " " << ShownText(actor) << " " << ShownText(room);
    for (const auto& m : members) out_ << " " << ShownText(m.first);
    out_ << std::endl;
  }
  void OnGroupEvent41(const Hux::CStringW& room) override {
    out_ << "msg.OnGroupEvent41 " << ShownText(room) << std::endl;
  }
  void OnGiphySearchResult(const ns_kelu_messager::GiphyReplyRecord& r) override {
    out_ << "msg.OnGiphySearchResult " << GiphyReplyText(r) << std::endl;
  }
  void OnGiphyInfoResult(const ns_kelu_messager::GiphyReplyRecord& r) override {
    out_ << "msg.OnGiphyInfoResult " << GiphyReplyText(r) << std::endl;
  }
  void OnGiphyPictureReady(const ns_kelu_messager::GiphyPictureRecord& p) override {
    out_ << "msg.OnGiphyPictureReady " << GiphyPictureText(p) << std::endl;
  }
  void OnRosterGroupAdded(const Hux::CStringW& id) override {
    out_ << "msg.OnRosterGroupAdded " << ShownText(id) << std::endl;
  }
  void OnRosterGroupUpdated(const Hux::CStringW& id) override {
    out_ << "msg.OnRosterGroupUpdated " << ShownText(id) << std::endl;
  }
  void OnBuddyAddedToGroup(const Hux::CStringW& id, const std::vector<Hux::CStringW>& jids) override {
    PrintList("msg.OnBuddyAddedToGroup " + ShownText(id), jids);
  }
  void OnBuddyRemovedFromGroup(const Hux::CStringW& id, const std::vector<Hux::CStringW>& jids) override {
    PrintList("msg.OnBuddyRemovedFromGroup " + ShownText(id), jids);
  }
  void OnGroupBuddiesSynced(const std::vector<ns_kelu_messager::GroupBuddyChangeSet>& changes, int32_t final) override {
    // Gives the number of change sets and the final flag, not the contents of the sets.
    out_ << "msg.OnGroupBuddiesSynced " << changes.size() << " " << final << std::endl;
  }
  void OnBuddyAddedToGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& ids) override {
    PrintList("msg.OnBuddyAddedToGroups " + ShownText(jid), ids);
  }
  void OnXmppLoggedIn(int32_t code) override {
    // The sign-in's cost is read up to the first chat login that succeeded, before the line that tells of it.
    if (code == 0 && !loggedInOnce_) {
      kchat_host::CpuMark(out_, "chat-login");
      loggedInOnce_ = true;
    }
    out_ << "msg.OnXmppLoggedIn " << code << std::endl;
    // Runs for failed logins as well as good ones, since the code is passed on. The lambda reads
    // g_attachedTo when it is called, not when it is created, and gives null if no messenger is
    // attached.
    ChatFailureReport::OnLoggedIn(
        code, [] { return g_attachedTo ? g_attachedTo->GetXmppWrapper() : nullptr; }, std::cerr);
  }
  void OnConnectionStateChanged(int32_t loggedIn) override {
    // Only the change to "not logged in" is handed on, and nothing goes to the normal output. The
    // outcome of a login is printed by OnXmppLoggedIn.
    if (!loggedIn) ChatFailureReport::OnLoginStarted(std::cerr);
  }
  void OnSubscriptionNotice(int32_t kind, const Hux::CStringW& jid) override {
    out_ << "msg.OnSubscriptionNotice " << kind << " " << ShownText(jid) << std::endl;
  }
  void OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) override {
    out_ << "msg.OnSubscriptionRequest " << ShownText(jid) << " \"" << ShownText(message) << "\"" << std::endl;
  }
  void OnSubscriptionAccepted(const Hux::CStringW& jid) override {
    out_ << "msg.OnSubscriptionAccepted " << ShownText(jid) << std::endl;
  }
  void OnSubscriptionRemoved(const Hux::CStringW& jid) override {
    out_ << "msg.OnSubscriptionRemoved " << ShownText(jid) << std::endl;
  }
  void OnBuddyStateFromApp(const Hux::CStringW& email, int32_t result) override {
    out_ << "msg.OnBuddyStateFromApp " << ShownText(email) << " " << result << std::endl;
  }
  void OnUserProfileFetched(const ns_kelu_messager::UserProfileUIRecord& r) override {
    // The texts are read by position: 0 email, 1 first name, 2 last name, 4 display name. Index 3
    // is not printed, so the step from 2 to 4 must be kept when fields are added.
    out_ << "msg.OnUserProfileFetched " << ShownText(r.jid) << " " << r.result << " email \"" << ShownText(r.texts[0])
         << "\" first \"" << ShownText(r.texts[1]) << "\" last \"" << ShownText(r.texts[2]) << "\" display \""
         << ShownText(r.texts[4]) << "\"" << std::endl;
  }
  void OnMyPresenceChanged(int32_t state, const Hux::CStringW& text) override {
    out_ << "msg.OnMyPresenceChanged " << state << " \"" << ShownText(text) << "\"" << std::endl;
  }
  void OnMessageUpdated(const Hux::CStringW& s, const Hux::CStringW& id) override {
    out_ << "msg.OnMessageUpdated " << ShownText(s) << " " << ShownText(id) << std::endl;
  }
  // A deletion of a message (the user's own acknowledged or lost, or one received from its author).
  void OnMessageUpdate(const ns_kelu_messager::MessageUpdateNotice& n, int32_t ok) override {
    // The word "deleted" is fixed and says what kind of update this is. Whether it succeeded is
    // told by the number after it.
    out_ << "msg.OnMessageUpdate " << ShownText(n.sessionId) << " " << ShownText(n.messageId) << " deleted " << ok
         << " by " << ShownText(n.myJid) << std::endl;
  }
  void OnMessageExtensionUpdate(const ns_kelu_messager::ExtensionUpdateNotice& n, int32_t ok) override {
    // As with deletions, "edited" names the kind of update and the number after it gives the
    // outcome.
    out_ << "msg.OnMessageExtensionUpdate " << ShownText(n.sessionId) << " " << ShownText(n.messageId) << " edited "
         << ok << std::endl;
  }
  void OnMessageTextEvent(const Hux::CStringW& id, int32_t ok) override {
    out_ << "msg.OnMessageTextEvent " << ShownText(id) << " " << ok << std::endl;
  }
  void OnMeetingInvitationChanged(const ns_kelu_messager::InvitationChangeNotice& n) override {
    out_ << "msg.OnMeetingInvitationChanged " << n.meetingNumber << " " << n.code << " " << ShownText(n.messageId)
         << std::endl;
  }
  // Puts one space before each item, so the head must not end in one. An empty list prints the
  // head alone.
  void PrintList(const std::string& head, const std::vector<Hux::CStringW>& items) {
    out_ << head;
    for (const auto& i : items) out_ << " " << ShownText(i);
    out_ << std::endl;
  }
  void OnLocalMessageAdded(const Hux::CStringW& s) override {
    out_ << "msg.OnLocalMessageAdded " << ShownText(s) << std::endl;
  }
  void OnPictureMessageInfo(const Hux::CStringW& w, const Hux::CStringW& s, const Hux::CStringW& m,
                            int32_t r) override {
    out_ << "msg.OnPictureMessageInfo " << ShownText(w) << " " << ShownText(s) << " " << ShownText(m) << " " << r
         << std::endl;
  }
  void OnFileMessageInfo(const Hux::CStringW& w, const Hux::CStringW& s, const Hux::CStringW& m, const Hux::CStringW& a,
                         const Hux::CStringW& b, int32_t r) override {
    out_ << "msg.OnFileMessageInfo " << ShownText(w) << " " << ShownText(s) << " " << ShownText(m) << " "
         << ShownText(a) << " " << ShownText(b) << " " << r << std::endl;
  }

  void OnFileUploadDone(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    out_ << "msg.OnFileUploadDone " << ShownText(s) << " " << ShownText(id) << " " << r << std::endl;
  }
  void OnFileUploadDoneEx(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    out_ << "msg.OnFileUploadDoneEx " << ShownText(req) << " " << ShownText(web) << " " << r << std::endl;
  }
  void OnListedFileDownloaded(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    out_ << "msg.OnListedFileDownloaded " << ShownText(req) << " " << ShownText(web) << " " << r << std::endl;
  }
  void OnFileOperationDone(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    out_ << "msg.OnFileOperationDone " << ShownText(req) << " " << ShownText(web) << " " << r << std::endl;
  }
  void OnMessageFileEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    out_ << "msg.OnMessageFileEvent " << ShownText(s) << " " << ShownText(id) << " " << r << std::endl;
  }
  void OnAppFileEvent(const Hux::CStringW& req, int32_t r) override {
    out_ << "msg.OnAppFileEvent " << ShownText(req) << " " << r << std::endl;
  }
  // Automatic work of the resend queue that ended (0 done, 5003 given up, -1 failed).
  void OnAutoRequestEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    out_ << "msg.OnAutoRequestEvent " << ShownText(s) << " " << ShownText(id) << " " << r << std::endl;
  }
  void OnAutoDownloadDone(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    out_ << "msg.OnAutoDownloadDone " << ShownText(req) << " " << ShownText(web) << " " << r << std::endl;
  }
  void OnE2EMessageEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t state) override {
    out_ << "msg.OnE2EMessageEvent " << ShownText(s) << " " << ShownText(id) << " " << state << std::endl;
    // Decrypted once its key came: the text is received now.
    ns_kelu_messager::CKeluMessage* found =
        g_attachedTo ? g_attachedTo->GetMessageContainer()->GetCachedMessageAdapter(s, id) : nullptr;
    // The accessors below are called through the interface. The conversion keeps a null pointer
    // null, so the one test on the next line covers both a missing messenger and a message that is
    // not found.
    const ns_kelu_messager::IKeluMessage* message = found;
    if (message && state == ns_kelu_messager::kMessageStateDecrypted) {
      // The callback does not carry the sender, so it is read from the message. Other states print
      // only the event line above.
      NoteNewMessage(g_attachedTo, s, message->GetSenderJid(), id, out_, false);
    }
  }
  void OnMarkedUnreadLoaded() override { out_ << "msg.OnMarkedUnreadLoaded" << std::endl; }
  void OnFileShareResult(const Hux::CStringW& s, const Hux::CStringW& id) override {
    out_ << "msg.OnFileShareResult " << ShownText(s) << " " << ShownText(id) << std::endl;
  }
  void OnBuddyInfoChangedEx(const Hux::CStringW& jid, int32_t r) override {
    out_ << "msg.OnBuddyInfoChangedEx " << ShownText(jid) << " " << r << std::endl;
  }
  void OnBuddyInfoText(const Hux::CStringW& jid) override {
    out_ << "msg.OnBuddyInfoText " << ShownText(jid) << std::endl;
  }
  void OnSearchResultA(const Hux::CStringW& key, int32_t total) override {
    out_ << "msg.OnSearchResultA " << ShownText(key) << " " << total << std::endl;
  }
  void OnSearchResultB(const Hux::CStringW& text, int32_t total) override {
    out_ << "msg.OnSearchResultB " << ShownText(text) << " " << total << std::endl;
  }
  void OnBuddySearchDone(const Hux::CStringW& text) override {
    out_ << "msg.OnBuddySearchDone " << ShownText(text) << std::endl;
  }

 private:
  // A message with a file that the server acknowledged prints "sent" once it is.
  void NoteFileSent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) {
    // Called for each send result, so failures are dropped here. Without an attached messenger
    // there is no container to look in.
    if (r != 0 || !g_attachedTo) return;
    ns_kelu_messager::CKeluMessage* found = g_attachedTo->GetMessageContainer()->GetCachedMessageAdapter(s, id);
    const ns_kelu_messager::IKeluMessage* message = found;
    // Content type 0 gets no "sent" line; any other type is treated as a message with a file.
    if (!message || message->GetContentType() == 0) return;
    // A result of 0 can also come for a message that is merely stored and queued, so the line
    // waits for the state that shows the server has it.
    if (message->GetMessageState() == ns_kelu_messager::kMessageStateSent) {
      out_ << "host: file " << ShownText(s) << " " << ShownText(id) << " sent" << std::endl;
    }
  }
  std::ostream& out_;
  // Covers the whole run rather than one messenger, because g_ui is created once and is installed
  // again in later messengers.
  bool loggedInOnce_ = false;
};

// A received invitation or answer, as the user would be shown it.
void PrintInvitationRecord(int event, const InvitationNotifyRecord& r, std::ostream& out) {
  // Every event other than call, accepted and declined is worded as withdrawn. That holds only
  // because PrintInvitation lets no event outside the invitation range through.
  const char* what = event == kInvitationEventCall       ? "call"
                     : event == kInvitationEventAccepted ? Word("accepted")
                     : event == kInvitationEventDeclined ? Word("declined")
                                                         : Word("withdrawn");
  out << "host: invitation " << what << " from " << ShownText(r.senderJid) << " meeting " << r.secondValue << " id \""
      << ShownText(r.mainText) << "\" caller \"" << ShownText(r.secondText) << "\"" << std::endl;
}

// The application's UI sink: it prints each call as its base class does and adds two reactions.
// Application events trigger an attempt to attach the messenger sink, and item events that carry
// an invitation are printed in readable form.
class MessengerAttachingUISink : public Hux::PrintingUISink {
 public:
  // Takes a function instead of a pointer, so the API is asked for anew each time an attach task
  // runs. It may return null while there is no API yet, which AttachMessengerUI accepts.
  MessengerAttachingUISink(std::ostream& out, std::function<IQVPTAppAPI*()> api)
      : PrintingUISink(out), out_(out), api_(std::move(api)) {}
  intptr_t OnUICall(const Hux::UICall& call) override {
    // The base class prints first and its result is what the caller gets; the additions below do
    // not change the answer.
    const intptr_t result = PrintingUISink::OnUICall(call);
    if (call.op == "OnPTAppEvent") {
      // The module's managers are started: the end of the host's start.
      if (call.args.starts_with("69 ")) kchat_host::CpuMark(out_, "started");
      // Posted, so the attach runs from the message loop after this call has returned. It is
      // posted for every such event, and repeats cost little since AttachMessengerUI returns at
      // once for a messenger it already has. The task captures this object, which must still exist
      // when the loop reaches it.
      Hux::PostTask([this] { AttachMessengerUI(api_(), out_); });
    }
    // The record is read during the call itself and not in a posted task, so its pointer need not
    // stay valid afterwards.
    if (call.op == "OnPTAppItemEvent" && call.data) PrintInvitation(call);
    return result;
  }

 private:
  void PrintInvitation(const Hux::UICall& call) {
    int event = 0;
    // The event is the text before the first space: "3 12" gives 3. With no space the whole text
    // is taken, and text that is not a number prints nothing.
    if (!Hux::StringToInt(call.args.substr(0, call.args.find(' ')), &event)) return;
    // Must come before the cast below. The data pointer has no type of its own, and only an event
    // number in this range says that it points to an invitation record.
    if (event < kInvitationEventCall || event > kInvitationEventKind4) return;
    PrintInvitationRecord(event, *static_cast<const InvitationNotifyRecord*>(call.data), out_);
  }
  std::ostream& out_;
  std::function<IQVPTAppAPI*()> api_;
};

// Owns the messenger sink; messengers get only the raw pointer. It is created at the first
// successful attach and then reused, so the stream given to that first attach stays in use.
std::unique_ptr<PrintingMessengerUI> g_ui;

// Gives the messenger as its interface, or null when there is no API or no messenger account yet.
IKeluMessenger* MessengerOf(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger;
}

// Whether the message comes before (time, row) in a chat's order: by time, then by local id (the row id).
bool ComesBefore(ns_kelu_messager::IKeluMessage* m, const Hux::Time& time, int64_t row) {
  int64_t id = -1;
  Hux::StringToInt64(m->GetLocalId(), &id);
  // The order is strict, so the named message does not come before itself. For a message at time
  // 100 with row 42, one at time 100 with row 41 comes before it, and one at time 100 with row 43
  // does not.
  return m->GetTime() < time || (m->GetTime() == time && id < row);
}

void History(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // history <jid> [count] [before <local id>]
  int count = 20;
  // Index of the first word not yet read, after the command and the chat. In "history <jid> before
  // 42" it stays at 2, and in "history <jid> 5 before 42" it moves to 3 once the count is read.
  size_t next = 2;
  if (words.size() > next && words[next] != "before") {
    if (!Hux::StringToInt(words[next], &count) || count < 1 || count > 200) {
      out << UsageLine("history") << std::endl;
      return;
    }
    ++next;
  }
  // Stays -1 when no "before" was given, which the rest of the function tests with beforeRow < 0.
  // Row 0 counts as a real row.
  int32_t beforeRow = -1;
  if (words.size() > next) {
    // The word count is tested before words[next + 1] is read, so "before" without an id ends in
    // the usage line and not in a read past the end.
    if (words[next] != "before" || words.size() != next + 2 || !Hux::StringToInt(words[next + 1], &beforeRow) ||
        beforeRow < 0) {
      out << UsageLine("history") << std::endl;
      return;
    }
  }
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: history -> " << Word("no messenger account") << std::endl;
    return;
  }
  // Inline accessors and virtual container operations only.
  ns_kelu_messager::IKeluMessageContainer* messages = messenger->GetMessageContainer();
  const Hux::CStringW session = Hux::FromUtf8(words[1].c_str());
  // Paging back starts below the named message, which the store finds whether or not it was shown.
  Hux::Time beforeTime;
  if (beforeRow >= 0) {
    IMessengerDB* db = StoredMessengerDatabase();
    MessageRow row;
    // Only the message's time is needed from the row. A missing database gives the same answer as
    // a row that is not in this chat.
    if (!db || !db->LoadMessageByRowId(session, beforeRow, row)) {
      out << "host: history " << words[1] << " -> " << Word("no message") << " " << beforeRow << " in this chat"
          << std::endl;
      return;
    }
    beforeTime = row.time;
  }
  // The store pages by whole seconds before its anchor: a page from the second after the named message's
  // holds its neighbours in that second too, which are sorted out here; it grows until it holds `count`
  // older messages or the chat's start.
  std::vector<Hux::CStringW> ids;
  // Pointers to messages in the container's cache, not owned here. They are gathered anew in each
  // round.
  std::vector<ns_kelu_messager::CKeluMessage*> shown;
  // One second is added because the store returns whole seconds before the anchor. For a message
  // in second 1000 the anchor is 1001, so the other messages of second 1000 are in the page too.
  // Without "before" the anchor is 0.
  const int64_t anchor = beforeRow >= 0 ? beforeTime.ToTimeT() + 1 : 0;
  // With "before", 16 more are asked for than needed, as the named message and newer ones from its
  // second fill places and are then dropped. A count of 20 asks for 36, then 72, then 144.
  for (int ask = beforeRow >= 0 ? count + 16 : count;; ask *= 2) {
    // Each round loads the page again from the same anchor, only larger. Without clearing, the
    // messages of the round before would be listed twice.
    ids.clear();
    shown.clear();
    messages->LoadMessagePage(session, ids, ask, anchor, 0);
    for (const Hux::CStringW& id : ids) {
      ns_kelu_messager::CKeluMessage* m = messages->GetCachedMessageAdapter(session, id);
      // Ids without a cached message are skipped. With "before", so are the named message and
      // those after it in the same second.
      if (m && (beforeRow < 0 || ComesBefore(m, beforeTime, beforeRow))) shown.push_back(m);
    }
    // Ends when enough messages are found, or when the store returned fewer ids than asked for and
    // so has no more. With a count of 20, 36 ids of which 18 are older lead to another round,
    // while 30 ids out of 36 end the loop whatever was kept.
    if (static_cast<int>(shown.size()) >= count || static_cast<int>(ids.size()) < ask) break;
  }
  // Oldest first, the newest `count` of them.
  if (static_cast<int>(shown.size()) > count) shown.erase(shown.begin(), shown.end() - count);
  out << "host: history " << words[1] << " -> " << shown.size() << std::endl;
  // The smallest server time among the printed messages, in the unit the message gives it. It
  // stays 0 if none of them has one.
  int64_t oldestMs = 0;
  for (ns_kelu_messager::CKeluMessage* m : shown) {
    ns_kelu_messager::IKeluMessage* view = m;
    const std::string id = ShownText(view->GetLocalId());
    // Each message takes two lines that start with the same local id, so they can be matched. This
    // is also the id that "before" accepts.
    out << "host: message " << id << " " << ShownText(view->GetSenderJid()) << " \"" << ShownText(ShownMessageText(m))
        << "\" " << MessageStateName(view->GetMessageState()) << (view->IsE2E() ? " e2e" : "") << std::endl;
    // The id that edit and delete-msg name, whether the text was edited, and the message's time.
    out << "host: message " << id << " id " << ShownText(view->GetMessageId())
        << (view->GetUpdateTime() != 0 ? " edited" : "") << " at " << LocalTime(view->GetTime().ToTimeT()) << std::endl;
    const int64_t ms = view->GetServerTimeValue();
    // Times of 0 or less are passed over, since they would otherwise win as the oldest. From 0,
    // 5000 and 4000 the result is 4000.
    if (ms > 0 && (oldestMs == 0 || ms < oldestMs)) oldestMs = ms;
  }
  // A full page needs nothing from the server. The steps below run only when the local store came
  // up short.
  if (static_cast<int>(shown.size()) >= count) return;
  // Nothing older stored here: page back through the server's archive; the messages arrive as history and
  // msg.OnDataSyncEvent says when the page is in (run "history" again to list it).
  IKeluMessenger* api2 = messenger;
  // Called for its effect, so that the chat has a session before its history is requested; the
  // returned pointer is not needed.
  api2->GetOrCreateSession(session);
  Hux::CStringW requestId;
  // Asks only for what is missing: with a count of 20 and 13 shown, 7 are requested. The id filled
  // in by the call is printed, so the request can be recognised later.
  if (api2->FetchSessionHistory(session, &requestId, oldestMs, count - static_cast<int>(shown.size()))) {
    out << "host: history " << words[1] << " " << Word("fetching") << " " << ShownText(requestId) << std::endl;
  } else {
    out << "host: history " << words[1] << " " << Word("not fetched") << std::endl;
  }
}

}  // namespace

// May be called as often as wanted. It does nothing while there is no API or messenger, or when
// the messenger is the one already attached, and a different messenger gets the same sink
// installed.
void AttachMessengerUI(IQVPTAppAPI* api, std::ostream& out) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger || messenger == g_attachedTo) return;
  if (!g_ui) g_ui = std::make_unique<PrintingMessengerUI>(out);
  static_cast<IKeluMessenger*>(messenger)->SetMsgUI(g_ui.get());
  g_attachedTo = messenger;
}

// The caller owns the returned sink. The stream is kept by reference and must outlive it, and the
// function is kept for the attach tasks.
std::unique_ptr<Hux::PrintingUISink> MakeHostUISink(std::ostream& out, std::function<IQVPTAppAPI*()> api) {
  return std::make_unique<MessengerAttachingUISink>(out, std::move(api));
}

// read <jid>, edit <jid> <message id> <text>, delete-msg <jid> <message id>: through the chat session, as the
// user interface does. Virtual operations and inline accessors only.
bool MessageCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // A command with the wrong number of words matches none of the three and returns false, so it
  // counts as not handled here and no usage line is printed. An edit needs at least one word of
  // text.
  const bool read = words[0] == "read" && words.size() == 2;
  const bool edit = words[0] == "edit" && words.size() >= 4;
  const bool erase = words[0] == "delete-msg" && words.size() == 3;
  if (!read && !edit && !erase) return false;
  IKeluMessenger* messenger = MessengerOf(api);
  // A missing messenger account and a chat that cannot be opened both leave the session null and
  // get the same answer.
  ns_kelu_messager::IKeluChatSession* session =
      messenger ? messenger->GetOrCreateSession(Hux::FromUtf8(words[1].c_str())) : nullptr;
  if (!session) {
    out << "host: " << words[0] << " " << words[1] << " -> " << Word("no such chat") << std::endl;
    return true;
  }
  if (read) {
    out << "host: read " << words[1] << " -> " << session->MarkAllRead() << std::endl;
    return true;
  }
  const Hux::CStringW id = Hux::FromUtf8(words[2].c_str());
  if (erase) {
    // The deletion goes out as an update with 0 as its second argument. The number printed is the
    // result of that call; msg.OnMessageUpdate reports the deletion itself.
    out << "host: delete-msg " << words[2] << " -> " << session->UpdateMessage(id, 0) << std::endl;
    return true;
  }
  std::string text = words[3];
  // The text arrives split into words and is joined again with one space between them: "see" and
  // "you" become "see you".
  for (size_t i = 4; i < words.size(); ++i) text += " " + words[i];
  // Checked before the message is touched, so text that is refused here changes nothing.
  if (const std::string why = NotUtf8(text); !why.empty()) {
    out << "host: edit " << words[2] << " -> " << why << std::endl;
    return true;
  }
  // If the message is not found, the result stays 0 and is printed just like a refused edit.
  ns_kelu_messager::CKeluMessage* message = session->FindMessageById(id);
  int result = 0;
  if (message) {
    // The edit goes out with the message's new text; a refused one leaves the text as it was.
    const Hux::CStringW before = static_cast<ns_kelu_messager::IKeluMessage*>(message)->GetBodyText();
    // Has to come before the send, which is given only the id and takes the text from the message.
    // The old text is saved first so that it can be put back.
    message->SetBodyText(Hux::FromUtf8(text.c_str()));
    result = session->SendExtensionUpdate(id);
    if (!result) message->SetBodyText(before);
  }
  out << "host: edit " << words[2] << " -> " << result << std::endl;
  return true;
}

// Returns true when the words were a command known here, even if its arguments were wrong and only
// a usage line was printed. False means nothing was printed and the caller may try other commands.
bool RunMessengerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // Must stay first: MessageCommand and the tests below read words[0] without checking.
  if (words.empty()) return false;
  if (MessageCommand(api, words, out)) return true;
  if (words[0] == "presence" && words.size() == 2) {
    int state = 0;
    IKeluMessenger* messenger = MessengerOf(api);
    // The argument is checked before the account, so a bad state gives the usage line even when
    // there is no messenger. States 0 to 4 are accepted.
    if (!Hux::StringToInt(words[1], &state) || state < 0 || state > 4) {
      out << UsageLine("presence") << std::endl;
    } else if (!messenger) {
      out << "host: presence -> " << Word("no messenger account") << std::endl;
    } else {
      const int result = messenger->SetMyPresence(state, Hux::CStringW());
      // The state is read back after the change, so the line shows what the messenger now holds
      // beside what was asked for.
      out << "host: presence " << state << " -> " << result << " now " << messenger->GetMyPresence() << std::endl;
    }
    return true;
  }
  // Five words is the longest form: command, chat, count, "before" and an id. A longer line is not
  // taken as a history command at all, while wrong words within the limit get the usage line from
  // History.
  if (words[0] == "history" && words.size() >= 2 && words.size() <= 5) {
    History(api, words, out);
    return true;
  }
  return false;
}
