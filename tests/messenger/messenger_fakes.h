/*
 * Test support that drives a messenger from sign-in to restart and turns what it tells its
 * listener into plain text lines. The fixture owns the surroundings and the messenger; SignIn
 * hands the messenger the host and the listener and then opens the account, and Connect, which
 * needs that account, plays a scripted login on the client. From there a test feeds in records or
 * messages and reads the outcome from the listener's lines, the client's call counts or the store.
 * The host's answers are public fields, so a test can change them before or between calls. After a
 * restart the messenger and client are new, while the host, the listener and its recorded lines
 * stay.
 */
#pragma once
// The messenger over a real database file in a data folder, the stand-in XMPP client, a fixed random
// source, the fake clock, a host with one signed-in user and a UI listener that records what it hears.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/string_convert.h"
#include "messenger/giphy_records.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/model_fakes.h"
#include "messenger_store/store_fakes.h"
#include "platform/testing/fake_xmpp_client.h"
#include "platform/testing/scoped_random.h"

namespace messenger_test {

using namespace ns_kelu_messager;

// A message whose sender is kMe counts as the user's own, since this is also the jid SignIn opens;
// kRoom as session makes it a group message.
inline constexpr char16_t kMe[] = u"me@kelu.example";
inline constexpr char16_t kPeer[] = u"peer@kelu.example";
inline constexpr char16_t kRoom[] = u"team@conference.kelu.example";

// The recorded lines are narrow strings, so each wide value goes through here before it is joined
// to one.
inline std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Most overrides answer straight from a public field of this object, zero, null or empty until a
// test sets it. A new value is seen at the next call, with no need to sign in again as far as the
// host is concerned.
class MessengerHost : public model_test::FakeMessagerUtil {
 public:
  // The host's user and the jid that SignIn passes in MessengerUserInfo have to agree, so both are
  // taken from kMe.
  MessengerHost() { jid = kMe; }
  Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int) override { return out = u"chat.kelu.example"; }
  // Counts its reads, so a test can check how often, or whether, the account text was asked for.
  // The answer is written into the caller's string and the same string is returned.
  Hux::CStringW& GetMyAccountText(Hux::CStringW& out, int) override {
    ++secretReads;
    return out = u"token";
  }
  int IsBusyInMeeting(int) override { return busy; }
  int64_t GetMessengerClientCode() override { return 7415; }
  int GetPolicyBit60() override { return policyBit60; }
  Hux::CStringW GetClientGUID() override { return clientGuid; }
  // A borrowed pointer: the host neither creates nor deletes the settings manager. The test that
  // sets it keeps the object alive for as long as the messenger may ask.
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgrForMessenger() override {
    return settings;
  }
  // The number returned is idleMinutes; a test sets that field to steer this answer.
  int GetDataHelperState() override { return idleMinutes; }
  int IsProfileLoaded() override { return profileLoaded; }
  // Borrowed like the settings manager, and null unless a test supplies a crawler.
  ns_im_crawler::LinkCrawlerImpl* GetLinkCrawlerForMessenger() override { return crawler; }
  int GetPolicyBit14() override { return policyBit14; }
  int GetPolicyBit52() override { return policyBit52; }
  int secretReads = 0;
  int busy = 0;
  int idleMinutes = 0;
  int profileLoaded = 0;
  int policyBit14 = 0;
  int policyBit52 = 0;
  ns_im_notification::NotificationSettingMgrImpl* settings = nullptr;
  ns_im_crawler::LinkCrawlerImpl* crawler = nullptr;
  int policyBit60 = 0;
  Hux::CStringW clientGuid;
};

// Each callback adds one line: a leading word, then the values separated by spaces. Tests compare
// these lines literally, some as the whole list, so a changed word, order or extra value breaks
// them. Several callbacks leave out some of their arguments; a test that needs one has to extend
// the line first.
class RecordingUI : public IKeluMessengerUISink {
 public:
  void OnUserDataReady() override { calls.push_back("ready"); }
  // The id comes last, which lets a test match session and sender by prefix and leave the id open.
  void OnNewMessage(const Hux::CStringW& s, const Hux::CStringW& from, const Hux::CStringW& id) override {
    calls.push_back("new " + U8(s) + " " + U8(from) + " " + U8(id));
  }
  // The result code closes the line; the road tests expect 0 there once an own message has come
  // back from the server.
  void OnMessageSendResult(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    calls.push_back("sent " + U8(s) + " " + U8(id) + " " + std::to_string(r));
  }
  // Kept apart: the store's refusals come beside the calls other cases list whole.
  void OnStoreWritesChanged(int32_t taken, int32_t fetchedAgain) override {
    storeChanges.push_back(std::to_string(taken) + " " + std::to_string(fetchedAgain));
  }
  // Lines of "taken fetchedAgain", with no leading word because only one callback writes here.
  std::vector<std::string> storeChanges;
  void OnSessionListChanged() override { calls.push_back("sessions"); }
  // The jids follow in the order given, and an empty list leaves the bare word "presence". The
  // call for a single buddy uses "presence1", so the two stay distinguishable.
  void OnBuddiesPresenceChanged(const std::vector<Hux::CStringW>& jids) override {
    std::string line = "presence";
    for (const auto& j : jids) line.append(" ").append(U8(j));
    calls.push_back(line);
  }
  void OnBuddyPresenceChanged(const Hux::CStringW& jid) override { calls.push_back("presence1 " + U8(jid)); }
  // The number that comes with the removal is not recorded, so a test cannot tell two kinds of
  // removal apart from this line.
  void OnBuddyRemoved(const Hux::CStringW& jid, int32_t) override { calls.push_back("removed " + U8(jid)); }
  // Records how many ids came, not which ones.
  void OnBuddyGroupsChanged(const std::vector<Hux::CStringW>& ids) override {
    calls.push_back("groups " + std::to_string(ids.size()));
  }
  void OnE2ECheckDue() override { calls.push_back("e2e"); }
  void OnXmppTextEvent(const Hux::CStringW& t, int32_t v) override {
    calls.push_back("text " + U8(t) + " " + std::to_string(v));
  }
  // Search and info replies share one text form and differ only in the leading word.
  void OnGiphySearchResult(const GiphyReplyRecord& r) override { calls.push_back("gifsearch " + GiphyReply(r)); }
  void OnGiphyInfoResult(const GiphyReplyRecord& r) override { calls.push_back("gifinfo " + GiphyReply(r)); }
  // The order is result, request id, own text, gif id, local path. An empty value still leaves its
  // space, so two spaces in a row mean a missing text.
  void OnGiphyPictureReady(const GiphyPictureRecord& p) override {
    calls.push_back("gifready " + std::to_string(p.result) + " " + U8(p.requestId) + " " + U8(p.ownText) + " " +
                    U8(p.gifId) + " " + U8(p.localPath));
  }
  // "<code> <request id> <search text> <ids with their tags>".
  static std::string GiphyReply(const GiphyReplyRecord& r) {
    std::string line = std::to_string(r.resultCode) + " " + U8(r.requestId) + " " + U8(r.searchText);
    // Every info adds a space, its id and then its tags in square brackets without a space
    // between. A reply without infos therefore ends at the search text.
    for (const GiphyInfo& info : r.infos) line.append(" ").append(U8(info.gifId)).append("[").append(U8(JoinWithCommas(info.tags))).append("]");
    return line;
  }
  void OnRosterGroupAdded(const Hux::CStringW& id) override { calls.push_back("group+ " + U8(id)); }
  void OnRosterGroupUpdated(const Hux::CStringW& id) override { calls.push_back("group~ " + U8(id)); }
  // The group comes first and its members follow; OnBuddyAddedToGroups below is the other way
  // round, one buddy followed by the groups.
  void OnBuddyAddedToGroup(const Hux::CStringW& id, const std::vector<Hux::CStringW>& jids) override {
    calls.push_back(Join("members+ " + U8(id), jids));
  }
  void OnBuddyRemovedFromGroup(const Hux::CStringW& id, const std::vector<Hux::CStringW>& jids) override {
    calls.push_back(Join("members- " + U8(id), jids));
  }
  // Shows the number of change sets and the final flag; what the sets hold has to be checked in
  // the store.
  void OnGroupBuddiesSynced(const std::vector<GroupBuddyChangeSet>& changes, int32_t final) override {
    calls.push_back("synced " + std::to_string(changes.size()) + " " + std::to_string(final));
  }
  void OnBuddyInfoChanged(const Hux::CStringW& jid) override { calls.push_back("info " + U8(jid)); }
  void OnBuddyAddedToGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& ids) override {
    calls.push_back(Join("ingroups " + U8(jid), ids));
  }
  void OnXmppLoggedIn(int32_t code) override { calls.push_back("login " + std::to_string(code)); }
  // The kind precedes the jid, unlike the request, accepted and unsubscribed lines, where the jid
  // comes directly after the word.
  void OnSubscriptionNotice(int32_t kind, const Hux::CStringW& jid) override {
    calls.push_back("notice " + std::to_string(kind) + " " + U8(jid));
  }
  void OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& m) override {
    calls.push_back("request " + U8(jid) + " " + U8(m));
  }
  void OnSubscriptionAccepted(const Hux::CStringW& jid) override { calls.push_back("accepted " + U8(jid)); }
  void OnSubscriptionRemoved(const Hux::CStringW& jid) override { calls.push_back("unsubscribed " + U8(jid)); }
  void OnMyPresenceChanged(int32_t state, const Hux::CStringW& text) override {
    calls.push_back("mypresence " + std::to_string(state) + " " + U8(text));
  }
  // Records the jid alone; the number and the text passed beside it are left out.
  void OnBuddyAddedToFriends(const Hux::CStringW& jid, int32_t, const Hux::CStringW&) override {
    calls.push_back("friend+ " + U8(jid));
  }
  void OnMessageUpdated(const Hux::CStringW& s, const Hux::CStringW& id) override {
    calls.push_back("updated " + U8(s) + " " + U8(id));
  }
  // Takes the head by value, so it can append to it and hand it back without touching the caller's
  // string. Each item brings its own leading space: "members+ g" with a and b gives "members+ g a
  // b", and an empty list gives the head unchanged.
  static std::string Join(std::string head, const std::vector<Hux::CStringW>& items) {
    for (const auto& i : items) head.append(" ").append(U8(i));
    return head;
  }
  void OnLocalMessageAdded(const Hux::CStringW& s) override { calls.push_back("local " + U8(s)); }
  void OnPictureMessageInfo(const Hux::CStringW& w, const Hux::CStringW& s, const Hux::CStringW& m, int32_t r) override {
    calls.push_back("picture-share " + U8(w) + " " + U8(s) + " " + U8(m) + " " + std::to_string(r));
  }
  // Both a and b are written between the message and the result, so this line has two more values
  // than... the picture line has one fewer pair to match; compare by leading word first.
  void OnFileMessageInfo(const Hux::CStringW& w, const Hux::CStringW& s, const Hux::CStringW& m, const Hux::CStringW& a,
                         const Hux::CStringW& b, int32_t r) override {
    calls.push_back("file-share " + U8(w) + " " + U8(s) + " " + U8(m) + " " + U8(a) + " " + U8(b) + " " +
                    std::to_string(r));
  }
  // This one is keyed by session and message id, while "uploadEx" is keyed by request and web id.
  // The leading words differ, but "upload" is a prefix of "uploadEx", so count with the trailing
  // space.
  void OnFileUploadDone(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    calls.push_back("upload " + U8(s) + " " + U8(id) + " " + std::to_string(r));
  }
  void OnFileUploadDoneEx(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    calls.push_back("uploadEx " + U8(req) + " " + U8(web) + " " + std::to_string(r));
  }
  void OnListedFileDownloaded(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    calls.push_back("listed " + U8(req) + " " + U8(web) + " " + std::to_string(r));
  }
  // Request, web id and result have the same layout as in "uploadEx" and "listed"; only the word
  // tells which operation ended.
  void OnFileOperationDone(const Hux::CStringW& req, const Hux::CStringW& web, int32_t r) override {
    calls.push_back("fileop " + U8(req) + " " + U8(web) + " " + std::to_string(r));
  }
  void OnMessageFileEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
    calls.push_back("msgfile " + U8(s) + " " + U8(id) + " " + std::to_string(r));
  }
  void OnAppFileEvent(const Hux::CStringW& req, int32_t r) override {
    calls.push_back("appfile " + U8(req) + " " + std::to_string(r));
  }
  void OnFileShareResult(const Hux::CStringW& s, const Hux::CStringW& id) override {
    calls.push_back("fileshare " + U8(s) + " " + U8(id));
  }
  void OnBuddyInfoChangedEx(const Hux::CStringW& jid, int32_t r) override {
    calls.push_back("buddyinfoEx " + U8(jid) + " " + std::to_string(r));
  }
  void OnBuddyInfoText(const Hux::CStringW& jid) override { calls.push_back("buddytext " + U8(jid)); }
  void OnSearchResultA(const Hux::CStringW& key, int32_t total) override {
    calls.push_back("searchA " + U8(key) + " " + std::to_string(total));
  }
  void OnSearchResultB(const Hux::CStringW& text, int32_t total) override {
    calls.push_back("searchB " + U8(text) + " " + std::to_string(total));
  }
  void OnBuddySearchDone(const Hux::CStringW& text) override { calls.push_back("searchdone " + U8(text)); }
  // History road: "<what> <code> <request> <session> [ids]".
  void OnHistoryQueryDone(int32_t code, const Hux::CStringW& req, const Hux::CStringW& s,
                          const std::set<Hux::CStringW>& ids) override {
    // The set is copied into a vector because Join takes one. Its sorted order makes the line
    // independent of the order in which ids were inserted: ids m2 and m1 give "query 0 r s [ m1 m2
    // ]", and no ids give "[ ]".
    calls.push_back(Join("query " + std::to_string(code) + " " + U8(req) + " " + U8(s) + " [",
                         std::vector<Hux::CStringW>(ids.begin(), ids.end())) + " ]");
  }
  void OnMarkUnreadQueryDone(const Hux::CStringW& req, int32_t result, const Hux::CStringW& s,
                             const std::vector<Hux::CStringW>& ids) override {
    // The result is written before the request although the callback receives them the other way
    // round, which keeps the line in the same layout as "query". The ids keep the order of the
    // vector.
    calls.push_back(Join("unreadquery " + std::to_string(result) + " " + U8(req) + " " + U8(s) + " [", ids) + " ]");
  }
  // Of the request parameters only the session id goes into the line.
  void OnDataSyncEvent(const Hux::CStringW& req, const HistoryRequestParam& r, int32_t code, int32_t count) override {
    calls.push_back("datasync " + U8(req) + " " + U8(r.sessionId) + " " + std::to_string(code) + " " +
                    std::to_string(count));
  }
  void OnE2EMessageEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t type) override {
    calls.push_back("e2emsg " + U8(s) + " " + U8(id) + " " + std::to_string(type));
  }
  void OnE2EFileDecrypted(const Hux::CStringW& s, const std::vector<Hux::CStringW>& ids) override {
    calls.push_back(Join("e2efiles " + U8(s), ids));
  }
  // rfind with position 0 can match only at the start, so this is a starts-with test. Shorter
  // words also match longer ones: "group" counts "groups", "group+" and "group31" as well, whereas
  // "group " with the space counts just that one event. An empty prefix counts every line.
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // In order of arrival and not emptied by the fixture, not even over a restart. A test that
  // compares the whole list clears it first or accounts for the "ready" line of SignIn.
  std::vector<std::string> calls;

  // Neither the room info nor the time is in the line, so a test can write the expected text
  // without knowing the clock.
  void OnGroupEvent(const qvx_xmpp::RoomInfoParam&, int32_t code, const Hux::CStringW& account,
                    const Hux::CStringW& room, const Hux::Time&, const std::vector<Hux::CStringW>& jids) override {
    std::string line = "group " + std::to_string(code) + " " + U8(account) + " " + U8(room);
    for (const auto& j : jids) line.append(" ").append(U8(j));
    calls.push_back(line);
  }
  void OnGroupEvent31(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                      const Hux::CStringW& name, const Hux::Time&) override {
    calls.push_back("group31 " + std::to_string(code) + " " + U8(actor) + " " + U8(room) + " " + U8(name));
  }
  // The two unsigned halves are printed as separate numbers and are not joined into one 64-bit
  // value.
  void OnGroupEvent32(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room, uint32_t low,
                      uint32_t high, const Hux::Time&) override {
    calls.push_back("group32 " + std::to_string(code) + " " + U8(actor) + " " + U8(room) + " " + std::to_string(low) +
                    " " + std::to_string(high));
  }
  void OnGroupEvent33(int32_t code, const Hux::CStringW& account, const Hux::CStringW& room,
                      const Hux::Time&) override {
    calls.push_back("group33 " + std::to_string(code) + " " + U8(account) + " " + U8(room));
  }
  void OnGroupJidEvent(const Hux::CStringW& jid) override { calls.push_back("groupjid " + U8(jid)); }
  // This event has no code, so the room follows the word directly; "group38" puts code and account
  // before it.
  void OnGroupEvent37(const Hux::CStringW& room, const Hux::CStringW& name, const Hux::Time&) override {
    calls.push_back("group37 " + U8(room) + " " + U8(name));
  }
  void OnGroupEvent38(int32_t code, const Hux::CStringW& account, const Hux::CStringW& room,
                      const Hux::CStringW& name, const Hux::Time&) override {
    calls.push_back("group38 " + std::to_string(code) + " " + U8(account) + " " + U8(room) + " " + U8(name));
  }
  // The actor and room come before the jids, which may be none; the line then ends at the room.
  void OnGroupEvent39(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                      const std::vector<Hux::CStringW>& jids, const Hux::Time&) override {
    std::string line = "group39 " + std::to_string(code) + " " + U8(actor) + " " + U8(room);
    for (const auto& j : jids) line.append(" ").append(U8(j));
    calls.push_back(line);
  }
  void OnGroupEvent41(const Hux::CStringW& room) override { calls.push_back("group41 " + U8(room)); }
};

// Each test gets its own fixture with a messenger already built but not wired: no host, no
// listener, no user. A test calls SignIn, and Connect after it if it needs the client logged in.
class MessengerTest : public ::testing::Test {
 protected:
  // Make runs in the constructor body, when env_, random_ and factory_ have already been built;
  // the messenger it creates depends on them.
  MessengerTest() : random_({0}) { Make(); }

  // The old messenger is reset first because make_unique would otherwise build the new one while
  // the old one still lives over the same surroundings. client_ is then read again, since the
  // earlier pointer belongs to the messenger just destroyed.
  void Make() {
    messenger_.reset();
    messenger_ = std::make_unique<CKeluMessenger>();
    client_ = factory_.last();
  }
  // Wires the messenger and opens the signed-in user's data.
  void SignIn() {
    // Host, then listener, then user. With the listener in place before ApplyUserInfo, the "ready"
    // notice arrives at once and is the first line in calls; without one it would stay pending.
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    // Two names, so that a later check for an empty list after sign-out has something to show.
    info.rosterGroupNames = {u"Team", u"Family"};
    messenger_->ApplyUserInfo(info);
  }
  // The login outcome is scripted before ConnectXmpp asks for it. The timer is then run by hand
  // once, as no test here waits for a real one. Without an earlier SignIn, ConnectXmpp returns 0
  // and no login is made.
  void Connect() {
    client_->ScriptLoginSuccess(1, Hux::Time::Now());
    messenger_->ConnectXmpp(1);
    messenger_->OnTimer();
  }
  // A record as it reaches the wrapper's OnIMMessage. The server time is a fixed text in
  // milliseconds (1700000000000 stands for second 1700000000), so two calls with the same id and
  // body give equal records, which is what a repeated delivery needs.
  qvx_xmpp::IMMessageParam FromPeer(const Hux::CStringW& id, const Hux::CStringW& body = u"hi") {
    qvx_xmpp::IMMessageParam r;
    r.type = qvx_xmpp::kMessageTypeChat;
    r.from = kPeer;
    r.to = kMe;
    r.body = body;
    r.messageId = id;
    r.serverTimeText = u"1700000000000";
    return r;
  }
  // A message as the XMPP session hands it over.
  CKeluMessage* NewMessage(const Hux::CStringW& session, const Hux::CStringW& from, const Hux::CStringW& id) {
    // The caller gets a raw pointer and passes it to OnMessageReceived, which takes it over and
    // frees it on failure too; do not delete or read it afterwards. Session and sender are
    // separate so that one helper covers a peer's message (both the peer), an own one (sender kMe)
    // and a group one (session kRoom).
    auto* m = new CKeluMessage(session, nullptr, nullptr);
    m->SetSessionId(session);
    m->SetSenderJid(from);
    m->SetMessageId(id);
    m->SetBodyText(u"x");
    m->SetTime(Hux::Time::Now());
    return m;
  }
  // Goes through messenger_ at every call, so it follows a Make. A reference kept from before a
  // restart would still point at the data of the old messenger.
  CKeluMessengerData& Data() { return *messenger_->GetMessengerData(); }
  // The peer as a stored buddy, so that a chat session with it can be made.
  void KnowPeer() {
    // Gives the buddy an email and the name "Peer"; the other texts are empty and the numbers 0.
    // Call it after SignIn, when the user's data is open.
    Data().AddOrUpdateBuddy(kPeer, u"peer@mail.example", Hux::CStringW(), u"Peer", Hux::CStringW(), 0, 0,
                            Hux::CStringW(), Hux::CStringW(), 0, 0);
  }
  // A new messenger over the same data folder, signed in again: the peer's chat message read from the store.
  CKeluMessage* LoadedAfterRestart(const Hux::CStringW& messageId) {
    // The order matters: the messenger lets go of the data folder before the environment restarts,
    // and the new one is signed in before the store is asked. Message, session and client pointers
    // taken earlier are dead after this.
    messenger_.reset();
    env_.Restart();
    Make();
    SignIn();
    return Data().GetOrLoadMessage(kPeer, messageId);
  }
  // The same, its stored body.
  Hux::CStringW StoredBodyAfterRestart(const Hux::CStringW& messageId) {
    CKeluMessage* again = LoadedAfterRestart(messageId);
    return again ? again->GetBodyText() : Hux::CStringW(u"<none>");
  }

  // Members are destroyed in reverse order. The messenger is declared after the environment,
  // factory, host and listener it works with, so it goes first while they still exist; keep new
  // helpers it uses above it.
  store_test::StoreEnv env_;
  hux_test::ScopedRandom random_;
  hux_test::FakeXmppClientFactory factory_;
  MessengerHost host_;
  RecordingUI ui_;
  std::unique_ptr<CKeluMessenger> messenger_;
  // Borrowed from the factory's latest client and refreshed by Make; the fixture does not delete
  // it.
  hux_test::FakeXmppClient* client_ = nullptr;
};

}  // namespace messenger_test
