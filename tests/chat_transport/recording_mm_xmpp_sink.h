/*
 * Takes the messenger's place behind a session: each override logs its own name in calls, and most
 * then use that same name as the key into answers. Strings, records and pointers passed in are
 * dropped, so a test proves which operation ran and in what order, not with what data. Only the
 * server address and the credentials are written through output parameters; the resource and the
 * message are returned from members. Set the members and answers before driving the session, then
 * read calls. Nothing is locked, so use it from one thread at a time.
 */
#pragma once
// A messenger sink for session tests: records the name of every operation called, in order, and
// answers from a table (0 when the table has no entry). Login data comes from its public members.

#include <map>
#include <string>
#include <vector>

#include "chat_transport/kelu_mm_xmpp_sink.h"

namespace chat_transport_test {

class RecordingMMXmppSink : public ns_kelu_messager::IKeluMMXmppSink {
 public:
  // Grows for the life of the sink. Call clear() between phases of a test when only the later
  // calls matter.
  std::vector<std::string> calls;
  // Keyed by the exact method name, so answers["IsBusyInMeeting"] = 1 makes that method return 1
  // on each call until the entry changes. A misspelt key has no effect and raises no error.
  std::map<std::string, int32_t> answers;
  // Copied out at each request, so a change made in mid-test is seen by the next
  // GetXmppServerAddress, not by a session that has already asked.
  Hux::CStringW host = u"chat.kelu.example";
  int32_t port = 443;
  Hux::CStringW user = u"me@kelu.example";
  Hux::CStringW password = u"token";
  Hux::CStringW resource = u"KeluChat_pc";
  // Not owned: the sink never deletes it, so the test must keep the message alive while the
  // session may use it. Left null, it makes FindOrCreateMessage return null.
  ns_kelu_messager::CKeluMessage* messageToHandOut = nullptr;

  // Compares whole names, so counting "SessionMarkNewest" leaves out "SessionMarkNewestEx".
  int CountOf(const std::string& op) const {
    int n = 0;
    // The comparison binds before ?: and the addition comes last, so each match adds 1: {"A", "B",
    // "A"} gives 2 for "A".
    for (const std::string& c : calls) n += c == op ? 1 : 0;
    return n;
  }

  // Fills host and port whatever the answer is, so a test that sets a non-zero answer must not
  // expect empty outputs. Either pointer may be null to skip that value.
  int32_t GetXmppServerAddress(Hux::CStringW* h, int32_t* p) override {
    calls.push_back("GetXmppServerAddress");
    if (h) *h = host;
    if (p) *p = port;
    return Answer("GetXmppServerAddress");
  }
  int32_t IsProfileStampOld() override {
    calls.push_back("IsProfileStampOld");
    return Answer("IsProfileStampOld");
  }
  // Like the address, both values are handed over even when the table supplies a non-zero answer;
  // set user or password to an empty string to test missing credentials.
  int32_t GetXmppLoginCredentials(Hux::CStringW* u, Hux::CStringW* pw) override {
    calls.push_back("GetXmppLoginCredentials");
    if (u) *u = user;
    if (pw) *pw = password;
    return Answer("GetXmppLoginCredentials");
  }
  // The table holds 32-bit values, which are widened here with their sign: -1 stays -1 as int64_t,
  // and a code above 2147483647 cannot be supplied.
  int64_t GetMessengerClientCode() override {
    calls.push_back("GetMessengerClientCode");
    return Answer("GetMessengerClientCode");
  }
  // Returns the member directly, so an answers entry under this name is ignored.
  Hux::CStringW GetMyResource() override {
    calls.push_back("GetMyResource");
    return resource;
  }
  int64_t GetReservedLoginValue() override {
    calls.push_back("GetReservedLoginValue");
    return Answer("GetReservedLoginValue");
  }
  int32_t GetInitialPresence() override {
    calls.push_back("GetInitialPresence");
    return Answer("GetInitialPresence");
  }
  // The output string is not written. The caller keeps whatever it held before, even if the answer
  // is set to non-zero.
  int32_t GetPresenceStatusText(Hux::CStringW*) override {
    calls.push_back("GetPresenceStatusText");
    return Answer("GetPresenceStatusText");
  }
  int32_t GetRosterGroupNames(Hux::CStringW*) override {
    calls.push_back("GetRosterGroupNames");
    return Answer("GetRosterGroupNames");
  }
  int32_t GetMyClientPolicy(Hux::CStringW*) override {
    calls.push_back("GetMyClientPolicy");
    return Answer("GetMyClientPolicy");
  }
  // Adds no items, so a session that passes in an empty vector finds nothing to sync, whatever the
  // answer says.
  int32_t GetRosterGroupsToSync(std::vector<qvx_xmpp::RosterItemParam>*) override {
    calls.push_back("GetRosterGroupsToSync");
    return Answer("GetRosterGroupsToSync");
  }
  int32_t GetGroupBuddiesSyncSession(Hux::CStringW*) override {
    calls.push_back("GetGroupBuddiesSyncSession");
    return Answer("GetGroupBuddiesSyncSession");
  }
  // Nothing is added to the login parameters, so their fields keep the values they had before the
  // call.
  int32_t FillClientInfo(qvx_xmpp::LoginParam*) override {
    calls.push_back("FillClientInfo");
    return Answer("FillClientInfo");
  }
  // None of the four outputs is written, so the byte behind the first pointer must have a value
  // before the call if it is read afterwards.
  int32_t FillLoginExtras(uint8_t*, std::vector<Hux::CStringW>*, std::vector<Hux::CStringW>*, std::string*) override {
    calls.push_back("FillLoginExtras");
    return Answer("FillLoginExtras");
  }
  // Hands out the same object whatever the two arguments are, and does not consult answers. Two
  // messages processed in one test therefore share one CKeluMessage unless messageToHandOut is
  // changed in between.
  ns_kelu_messager::CKeluMessage* FindOrCreateMessage(const Hux::CStringW&, int32_t) override {
    calls.push_back("FindOrCreateMessage");
    return messageToHandOut;
  }
  int32_t GetUserDataPathForXmpp(Hux::CStringW*, const Hux::CStringW&) override {
    calls.push_back("GetUserDataPathForXmpp");
    return Answer("GetUserDataPathForXmpp");
  }
  int32_t GetUserDataFolder(Hux::CStringW*) override {
    calls.push_back("GetUserDataFolder");
    return Answer("GetUserDataFolder");
  }
  // The message pointer is neither kept nor freed. To check what was stored in the message, look
  // at the object the test put in messageToHandOut.
  int32_t OnMessageReceived(ns_kelu_messager::CKeluMessage*, const Hux::CStringW&, const Hux::CStringW&,
                            const Hux::CStringW&, int32_t) override {
    calls.push_back("OnMessageReceived");
    return Answer("OnMessageReceived");
  }
  // Logged under its own name, which lets a test tell whether a message took this path or the one
  // through OnMessageReceived.
  int32_t OnHistoryMessageReceived(ns_kelu_messager::CKeluMessage*, const Hux::CStringW&, const Hux::CStringW&,
                                   const Hux::CStringW&, const qvx_xmpp::HistoryBatchParam&) override {
    calls.push_back("OnHistoryMessageReceived");
    return Answer("OnHistoryMessageReceived");
  }
  int32_t OnHistoryMessageSkipped(const qvx_xmpp::HistoryBatchParam&) override {
    calls.push_back("OnHistoryMessageSkipped");
    return Answer("OnHistoryMessageSkipped");
  }
  // From here to OnMessageExtensionRecord the handlers take the same two parameter types, so the
  // compiler would not notice a call to the wrong one. The logged name is what shows where a
  // message was routed.
  int32_t OnE2EMessageReceived(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnE2EMessageReceived");
    return Answer("OnE2EMessageReceived");
  }
  int32_t OnMeetingInvitationMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnMeetingInvitationMessage");
    return Answer("OnMeetingInvitationMessage");
  }
  int32_t OnSubscriptionNoticeMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnSubscriptionNoticeMessage");
    return Answer("OnSubscriptionNoticeMessage");
  }
  int32_t OnServerPushMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnServerPushMessage");
    return Answer("OnServerPushMessage");
  }
  int32_t OnFileInfoMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnFileInfoMessage");
    return Answer("OnFileInfoMessage");
  }
  int32_t OnLinkPreviewRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnLinkPreviewRecord");
    return Answer("OnLinkPreviewRecord");
  }
  int32_t OnLinkPreviewUrl(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnLinkPreviewUrl");
    return Answer("OnLinkPreviewUrl");
  }
  int32_t OnMessageUpdateRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnMessageUpdateRecord");
    return Answer("OnMessageUpdateRecord");
  }
  int32_t OnMessageExtensionRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override {
    calls.push_back("OnMessageExtensionRecord");
    return Answer("OnMessageExtensionRecord");
  }
  int32_t OnUnknownBuddySeen(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                             int32_t) override {
    calls.push_back("OnUnknownBuddySeen");
    return Answer("OnUnknownBuddySeen");
  }
  int32_t OnRosterRead(const std::set<Hux::CStringW>&, const std::vector<qvx_xmpp::RosterItemParam>&) override {
    calls.push_back("OnRosterRead");
    return Answer("OnRosterRead");
  }
  int32_t OnXmppSessionReady() override {
    calls.push_back("OnXmppSessionReady");
    return Answer("OnXmppSessionReady");
  }
  int32_t NotifyUIConnectState() override {
    calls.push_back("NotifyUIConnectState");
    return Answer("NotifyUIConnectState");
  }
  int32_t OnXmppLoggedIn(int32_t, const Hux::Time&, const Hux::CStringA&) override {
    calls.push_back("OnXmppLoggedIn");
    return Answer("OnXmppLoggedIn");
  }
  // The argument is ignored, so the answer is the same for any value passed. With no table entry
  // it is 0.
  int32_t IsBusyInMeeting(int32_t) override {
    calls.push_back("IsBusyInMeeting");
    return Answer("IsBusyInMeeting");
  }
  int32_t OnBuddyProfileChanged(const Hux::CStringW&) override {
    calls.push_back("OnBuddyProfileChanged");
    return Answer("OnBuddyProfileChanged");
  }
  // Each Fetched method has a Version partner that is logged apart. The numbers passed to both are
  // dropped, so their order in calls can be checked but not whether the numbers agree.
  int32_t OnIdSetAFetched(int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnIdSetAFetched");
    return Answer("OnIdSetAFetched");
  }
  int32_t OnIdSetAVersion(int32_t) override {
    calls.push_back("OnIdSetAVersion");
    return Answer("OnIdSetAVersion");
  }
  int32_t OnFiveValueSettingFetched(int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnFiveValueSettingFetched");
    return Answer("OnFiveValueSettingFetched");
  }
  int32_t OnFiveValueSettingVersion(int32_t) override {
    calls.push_back("OnFiveValueSettingVersion");
    return Answer("OnFiveValueSettingVersion");
  }
  int32_t OnIdSetBFetched(int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnIdSetBFetched");
    return Answer("OnIdSetBFetched");
  }
  int32_t OnIdSetBVersion(int32_t) override {
    calls.push_back("OnIdSetBVersion");
    return Answer("OnIdSetBVersion");
  }
  int32_t OnIdSetCFetched(int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnIdSetCFetched");
    return Answer("OnIdSetCFetched");
  }
  int32_t OnIdSetCVersion(int32_t) override {
    calls.push_back("OnIdSetCVersion");
    return Answer("OnIdSetCVersion");
  }
  int32_t ForwardClientFlagEvent(const Hux::CStringW&, int32_t) override {
    calls.push_back("ForwardClientFlagEvent");
    return Answer("ForwardClientFlagEvent");
  }
  int32_t OnMarkUnreadChanged(const Hux::CStringA&, int32_t) override {
    calls.push_back("OnMarkUnreadChanged");
    return Answer("OnMarkUnreadChanged");
  }
  int32_t OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord&) override {
    calls.push_back("OnMarkUnreadSessions");
    return Answer("OnMarkUnreadSessions");
  }
  int32_t CallHostWebServiceIface4Op2(const Hux::CStringA&, std::vector<qvx_xmpp::ProxyRecord>&) override {
    calls.push_back("CallHostWebServiceIface4Op2");
    return Answer("CallHostWebServiceIface4Op2");
  }
  // The pointer is never dereferenced, so a test may pass null or a dummy value through this call.
  int32_t CallHostWebServiceIface4Op4(void*, int64_t, int64_t, int64_t, int64_t) override {
    calls.push_back("CallHostWebServiceIface4Op4");
    return Answer("CallHostWebServiceIface4Op4");
  }
  // The two strings are dropped, so swapped arguments in this group of subscription calls go
  // unnoticed here; a test that cares about them needs another sink.
  int32_t OnSubscriptionRequest(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnSubscriptionRequest");
    return Answer("OnSubscriptionRequest");
  }
  int32_t OnSubscriptionWithdrawn(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnSubscriptionWithdrawn");
    return Answer("OnSubscriptionWithdrawn");
  }
  int32_t OnSubscriptionAccepted(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnSubscriptionAccepted");
    return Answer("OnSubscriptionAccepted");
  }
  int32_t OnBuddySubscribed(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnBuddySubscribed");
    return Answer("OnBuddySubscribed");
  }
  int32_t OnSubscriptionRejected(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnSubscriptionRejected");
    return Answer("OnSubscriptionRejected");
  }
  int32_t OnUnsubscribed(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {
    calls.push_back("OnUnsubscribed");
    return Answer("OnUnsubscribed");
  }
  int32_t ReservedRosterEvent(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("ReservedRosterEvent");
    return Answer("ReservedRosterEvent");
  }
  int32_t OnBuddyPresenceChanged(const Hux::CStringW&, const Hux::CStringW&, int32_t,
                                 const qvx_xmpp::PresenceResourceRecord&, int32_t) override {
    calls.push_back("OnBuddyPresenceChanged");
    return Answer("OnBuddyPresenceChanged");
  }
  int32_t NotifyUserDataReady() override {
    calls.push_back("NotifyUserDataReady");
    return Answer("NotifyUserDataReady");
  }
  // The second vector is an output and stays as it came, so no strings are reported back to the
  // session.
  int32_t OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>&,
                                 std::vector<Hux::CStringW>*) override {
    calls.push_back("OnBuddiesPresenceBatch");
    return Answer("OnBuddiesPresenceBatch");
  }
  int32_t OnXmppTextEvent(const qvx_xmpp::TextValueRecord&, int32_t) override {
    calls.push_back("OnXmppTextEvent");
    return Answer("OnXmppTextEvent");
  }
  // Neither output is written. A session that reads the integer after the call sees the value it
  // put there itself, so it must be initialised first.
  int32_t OnRosterReceived(const std::vector<qvx_xmpp::RosterItemParam>&, int32_t*,
                           std::vector<Hux::CStringW>*) override {
    calls.push_back("OnRosterReceived");
    return Answer("OnRosterReceived");
  }
  int32_t OnGroupBuddiesSynced(const std::vector<qvx_xmpp::RosterItemParam>&, const Hux::CStringW&, int32_t) override {
    calls.push_back("OnGroupBuddiesSynced");
    return Answer("OnGroupBuddiesSynced");
  }
  // All three outputs, one integer and two string lists, are left as passed in, also when the
  // answer is non-zero.
  int32_t OnRosterGroupsChanged(int32_t, const Hux::CStringW&, int32_t*, const Hux::CStringW&,
                                std::vector<Hux::CStringW>*, const Hux::CStringW&,
                                std::vector<Hux::CStringW>*) override {
    calls.push_back("OnRosterGroupsChanged");
    return Answer("OnRosterGroupsChanged");
  }
  int32_t OnBuddyAddedToGroups(const Hux::CStringW&) override {
    calls.push_back("OnBuddyAddedToGroups");
    return Answer("OnBuddyAddedToGroups");
  }
  int32_t OnRosterItemAdded(const Hux::CStringW&) override {
    calls.push_back("OnRosterItemAdded");
    return Answer("OnRosterItemAdded");
  }
  int32_t OnRosterItemRemoved(const Hux::CStringW&) override {
    calls.push_back("OnRosterItemRemoved");
    return Answer("OnRosterItemRemoved");
  }
  int32_t RefreshOwnProfile() override {
    calls.push_back("RefreshOwnProfile");
    return Answer("RefreshOwnProfile");
  }
  int32_t OnBuddyResourceText(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnBuddyResourceText");
    return Answer("OnBuddyResourceText");
  }
  int32_t RequestBuddyVCard(const Hux::CStringW&) override {
    calls.push_back("RequestBuddyVCard");
    return Answer("RequestBuddyVCard");
  }
  int32_t NotifyRoomInfoReceived(const Hux::CStringW&) override {
    calls.push_back("NotifyRoomInfoReceived");
    return Answer("NotifyRoomInfoReceived");
  }
  int32_t OnMessageUpdated(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                           const Hux::CStringW&) override {
    calls.push_back("OnMessageUpdated");
    return Answer("OnMessageUpdated");
  }
  int32_t OnMessageUpdateText(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnMessageUpdateText");
    return Answer("OnMessageUpdateText");
  }
  int32_t SessionMarkSet(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {
    calls.push_back("SessionMarkSet");
    return Answer("SessionMarkSet");
  }
  int32_t SessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>&) override {
    calls.push_back("SessionMarkSync");
    return Answer("SessionMarkSync");
  }
  int32_t SessionMarkNewest(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override {
    calls.push_back("SessionMarkNewest");
    return Answer("SessionMarkNewest");
  }
  // Has its own key: an answer set for SessionMarkNewest is not used here.
  int32_t SessionMarkNewestEx(const Hux::CStringW&, const std::vector<Hux::CStringW>&, int32_t) override {
    calls.push_back("SessionMarkNewestEx");
    return Answer("SessionMarkNewestEx");
  }
  // No transaction is opened and nesting is not tracked. A test checks pairing itself, by
  // comparing CountOf for the Begin and End names and their positions in calls.
  int32_t BeginDataTransaction() override {
    calls.push_back("BeginDataTransaction");
    return Answer("BeginDataTransaction");
  }
  int32_t EndDataTransaction() override {
    calls.push_back("EndDataTransaction");
    return Answer("EndDataTransaction");
  }
  int32_t OnVCardsReceived(const Hux::CStringW&, const std::vector<qvx_xmpp::VCardParam>&) override {
    calls.push_back("OnVCardsReceived");
    return Answer("OnVCardsReceived");
  }
  int32_t OnHistorySyncResult(const Hux::CStringW&, int32_t) override {
    calls.push_back("OnHistorySyncResult");
    return Answer("OnHistorySyncResult");
  }
  int32_t OnHistorySyncProgress(const Hux::CStringW&, int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnHistorySyncProgress");
    return Answer("OnHistorySyncProgress");
  }
  int32_t OnHistorySyncDone(const Hux::CStringW&) override {
    calls.push_back("OnHistorySyncDone");
    return Answer("OnHistorySyncDone");
  }
  int32_t OnSessionMarksFetched(int32_t, int32_t, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnSessionMarksFetched");
    return Answer("OnSessionMarksFetched");
  }
  int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>&, const std::vector<Hux::CStringW>&) override {
    calls.push_back("OnSessionMarksChanged");
    return Answer("OnSessionMarksChanged");
  }
  int32_t OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord&) override {
    calls.push_back("OnSessionMarkRecord");
    return Answer("OnSessionMarkRecord");
  }
  int32_t OnE2EPolicyText(const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("OnE2EPolicyText");
    return Answer("OnE2EPolicyText");
  }
  int32_t OnBuddiesPresenceBatch2(const Hux::CStringW&, const std::vector<qvx_xmpp::BuddyPresenceRecord>&) override {
    calls.push_back("OnBuddiesPresenceBatch2");
    return Answer("OnBuddiesPresenceBatch2");
  }
  int32_t ForwardToPendingMap(const qvx_xmpp::NotificationRecord&) override {
    calls.push_back("ForwardToPendingMap");
    return Answer("ForwardToPendingMap");
  }
  // The rooms are not kept, so the log shows that a result was delivered and not how many rooms it
  // held.
  int32_t OnPublicRoomSearchResult(int32_t, int32_t, const std::vector<qvx_xmpp::RoomItemParam>&,
                                   const Hux::CStringW&) override {
    calls.push_back("OnPublicRoomSearchResult");
    return Answer("OnPublicRoomSearchResult");
  }
  int32_t OnGiphyInfoReceived(const ns_kelu_messager::GiphyInfo&) override {
    calls.push_back("OnGiphyInfoReceived");
    return Answer("OnGiphyInfoReceived");
  }

 private:
  // Uses find because operator[] would insert a missing key and cannot be called on a const map.
  // An empty table thus gives 0 for every name, while {"GetInitialPresence", 3} gives 3 for that
  // name alone.
  int32_t Answer(const std::string& op) const {
    auto it = answers.find(op);
    return it == answers.end() ? 0 : it->second;
  }
};

}  // namespace chat_transport_test
