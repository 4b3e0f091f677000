// The whole road: wiring, opening the account, connect, presence, receiving, restart and sign-out.

#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "sync/notification_setting_mgr_impl.h"

namespace messenger_test {
namespace {

// Follows one message from the wrapper to the store and through a restart. The steps build on each
// other: the buddy must be known before presence counts, and the stored message before the repeat
// can be recognised.
TEST_F(MessengerTest, InboundMessageIsStoredAnnouncedDeduplicatedAndSurvivesRestart) {
  SignIn();
  ASSERT_EQ(Data().GetUserKey(), Hux::CStringW(kMe));
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"ready"});
  Connect();
  ASSERT_EQ(messenger_->IsXmppLoggedIn(), 1);

  // Presence of a buddy the store knows is applied and announced.
  Data().AddOrUpdateBuddy(kPeer, u"peer@mail.example", {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  // The record carries one resource, and ResourceCount checks below that it reached the stored
  // buddy and not just the listener.
  qvx_xmpp::BuddyPresenceRecord presence;
  presence.jid = kPeer;
  presence.value2 = 2;
  presence.resources.push_back({u"pc", u"busy", 0, u""});
  std::vector<Hux::CStringW> taken;
  messenger_->OnBuddiesPresenceBatch({presence}, &taken);
  EXPECT_EQ(ui_.calls.back(), "presence peer@kelu.example");
  auto* peer = dynamic_cast<CKeluBuddy*>(Data().GetBuddy(kPeer, 1));
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->ResourceCount(), 1u);

  // The session builds the message from the stanza and sends one receipt for the stored copy only.
  auto* wrapper = messenger_->GetXmppWrapper();
  // Receipts are compared with the count before the message, so whatever the login sent does not
  // matter.
  const int receipts = client_->CountOf("SendReceipt");
  wrapper->OnIMMessage(FromPeer(u"m-1"));
  EXPECT_EQ(client_->CountOf("SendReceipt"), receipts + 1);
  // The prefix stops before the id, which this test does not fix.
  ASSERT_EQ(ui_.CountPrefix("new peer@kelu.example peer@kelu.example "), 1);
  CKeluMessage* stored = Data().FindMessage(kPeer, u"m-1");
  ASSERT_NE(stored, nullptr);
  // FromPeer sets no sender name, so "Pia" can only come from the buddy stored above.
  EXPECT_EQ(stored->GetSenderName(), Hux::CStringW(u"Pia"));

  // The same message again: taken (acknowledged), not stored twice, not announced.
  wrapper->OnIMMessage(FromPeer(u"m-1"));
  // Still one line after the second delivery, so the repeat was recognised by its message id.
  EXPECT_EQ(ui_.CountPrefix("new "), 1);
  CKeluChatSession* session = Data().FindSession(kPeer);
  ASSERT_NE(session, nullptr);

  // Restart on the same data folder: the message is listed again.
  messenger_.reset();
  // The messenger is gone by now, so the store is opened anew and the body below cannot come from
  // memory.
  env_.Restart();
  Make();
  SignIn();
  CKeluMessage* again = Data().GetOrLoadMessage(kPeer, u"m-1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetBodyText(), Hux::CStringW(u"hi"));
}

// An own message is stored first in state 1 or 4; its echo with the same message id then moves it
// to state 2. The change is made on the stored object itself, and the echo is not kept as a second
// message.
TEST_F(MessengerTest, OwnEchoTurnsSendingIntoSentWithoutSecondCopy) {
  SignIn();
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  for (int state : {1, 4}) {
    SCOPED_TRACE(state);
    // Each round needs its own id, or the second would meet the message already sent in the first.
    Hux::CStringW id = state == 1 ? u"out-1" : u"out-4";
    CKeluMessage* mine = messenger_->FindOrCreateMessage(kPeer, 1);
    ASSERT_NE(mine, nullptr);
    mine->SetSessionId(kPeer);
    mine->SetSenderJid(kMe);
    mine->SetMessageId(id);
    mine->SetBodyText(u"hello");
    mine->SetState(state);
    ASSERT_EQ(Data().AddNewMessage(mine, nullptr, 1), 1);
    ui_.calls.clear();

    EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kMe, id), {}, {}, {}, 0), 1);
    EXPECT_EQ(mine->GetMessageState(), 2);
    // The send result names the message by its local id, not by the message id the server used,
    // and 0 is the result code.
    EXPECT_EQ(ui_.calls, std::vector<std::string>{"sent peer@kelu.example " + U8(mine->GetLocalId()) + " 0"});
  }
  // A message already sent stays as it is and is not reported again.
  ui_.calls.clear();
  // The answer is 1 although nothing changes: a repeat is accepted, so the caller need not treat
  // it as a failure.
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kMe, u"out-1"), {}, {}, {}, 0), 1);
  EXPECT_TRUE(ui_.calls.empty());
}

// No local copy exists for these ids, so they are stored as new messages. Own ones start as read,
// unless the bundle flag is set, which leaves them unread.
TEST_F(MessengerTest, OwnMessageFromAnotherDeviceIsStoredReadUnlessBatched) {
  SignIn();
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kMe, u"own-1"), {}, {}, {}, 0), 1);
  EXPECT_FALSE(Data().FindMessage(kPeer, u"own-1")->IsUnread());
  CKeluMessage* batched = NewMessage(kPeer, kMe, u"own-2");
  batched->SetBundleFlag(1);
  ASSERT_EQ(messenger_->OnMessageReceived(batched, {}, {}, {}, 0), 1);
  EXPECT_TRUE(Data().FindMessage(kPeer, u"own-2")->IsUnread());
}

// A null RefreshRequestTime means that no list request is pending. The first message creates both
// session and buddy and sets the time; for a known chat it has to stay null.
TEST_F(MessengerTest, FirstMessageFromAnUnknownSenderOpensItsChatAndAsksForTheListOnce) {
  SignIn();
  const Hux::CStringW stranger = u"new@kelu.example";
  ASSERT_EQ(Data().FindSession(stranger), nullptr);
  ASSERT_TRUE(messenger_->RefreshRequestTime().is_null());
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(stranger, stranger, u"n-1"), u"Nia", {}, {}, 0), 1);
  ASSERT_NE(Data().FindSession(stranger), nullptr);
  ASSERT_NE(Data().GetBuddy(stranger, 1), nullptr);
  EXPECT_EQ(ui_.CountPrefix("new new@kelu.example new@kelu.example "), 1);
  EXPECT_FALSE(messenger_->RefreshRequestTime().is_null());

  // The chat known, the next message is announced without asking for the list again.
  env_.clock.Advance(Hux::TimeDelta::FromSeconds(4));
  // Four seconds on, the timer deals with the pending request and clears its time. Without this
  // step the last check could not tell a new request from the old one.
  messenger_->OnTimer();
  ASSERT_TRUE(messenger_->RefreshRequestTime().is_null());
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(stranger, stranger, u"n-2"), u"Nia", {}, {}, 0), 1);
  EXPECT_EQ(ui_.CountPrefix("new new@kelu.example new@kelu.example "), 2);
  EXPECT_TRUE(messenger_->RefreshRequestTime().is_null());
  EXPECT_NE(Data().FindMessage(stranger, u"n-2"), nullptr);
}

// The receipt depends on the store's answer: when AddMessage fails there is no receipt, no message
// in memory and no notice. The wrapper path is checked first, then OnMessageReceived directly.
TEST_F(MessengerTest, StoreFailureSendsNoReceiptAndFreesTheMessage) {
  SignIn();
  Connect();
  env_.db->Fail("AddMessage");
  const int receipts = client_->CountOf("SendReceipt");
  messenger_->GetXmppWrapper()->OnIMMessage(FromPeer(u"m-lost"));
  EXPECT_EQ(client_->CountOf("SendReceipt"), receipts);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-lost"), nullptr);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
  // Direct: the answer is 0 and the message (with its attachment-free body) is freed; ASan checks the rest.
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"m-lost2"), {}, {}, {}, 0), 0);
  // A null message is answered with 0, the same as a message that could not be stored.
  EXPECT_EQ(messenger_->OnMessageReceived(nullptr, {}, {}, {}, 0), 0);
}

// The room is not in the store, so messages for it wait and the listener hears nothing yet. The
// answer is still 1, since a held message has been taken over. HeldGroupCount counts rooms, not
// messages: two messages for one room give 1, and one room info request serves both.
TEST_F(MessengerTest, MessageForUnknownGroupIsHeldAndRoomInfoAskedOnce) {
  SignIn();
  Connect();
  const int asks = client_->CountOf("RequestRoomInfo");
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kRoom, kPeer, u"g-1"), {}, {}, {}, 0), 1);
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kRoom, kPeer, u"g-2"), {}, {}, {}, 0), 1);
  EXPECT_EQ(messenger_->HeldGroupCount(), 1u);
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), asks + 1);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
}

// The notice stays pending until a real listener is set; setting null must not use it up. Once it
// is delivered, it is not repeated for the same user.
TEST_F(MessengerTest, ReadyNoticeWaitsForTheFirstListener) {
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  EXPECT_EQ(messenger_->PendingUserDataReady(), 1);
  messenger_->SetMsgUI(nullptr);
  EXPECT_EQ(messenger_->PendingUserDataReady(), 1);
  messenger_->SetMsgUI(&ui_);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"ready"});
  // The same user again opens nothing and sends no second notice; an empty jid opens nothing.
  messenger_->ApplyUserInfo(info);
  // An empty jid is ignored and does not close the account already open, as the user key below
  // still shows.
  messenger_->ApplyUserInfo(MessengerUserInfo());
  EXPECT_EQ(ui_.calls.size(), 1u);
  EXPECT_EQ(Data().GetUserKey(), Hux::CStringW(kMe));
}

// Without a user ConnectXmpp returns 0 and never reaches the client. Once logged in, another call
// returns 1 without a second login.
TEST_F(MessengerTest, ConnectNeedsAUserAndStampsTheMetricsCheckOnce) {
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(messenger_->ConnectXmpp(1), 0);
  EXPECT_EQ(client_->CountOf("Login"), 0);
  SignIn();
  Connect();
  EXPECT_FALSE(messenger_->MetricsCheckTime().is_null());
  // Compared in whole seconds: the stamp held by the messenger and the one kept with the user's
  // data have to be the same moment.
  EXPECT_EQ(Data().GetLastMetricsCheckTime().ToTimeT(), messenger_->MetricsCheckTime().ToTimeT());
  EXPECT_EQ(messenger_->ConnectXmpp(1), 1);
  EXPECT_EQ(client_->CountOf("Login"), 1);
}

// Fills the per-account state first, so that the empty checks after SignOut mean something. A new
// per-account member needs a step that fills it here and a row in the table.
TEST_F(MessengerTest, SignOutEmptiesEveryPerAccountValue) {
  ns_im_notification::NotificationSettingMgrImpl settings;
  host_.settings = &settings;
  SignIn();
  MessengerUserInfo e2eInfo;
  e2eInfo.jid = kMe;
  e2eInfo.e2eEnabled = 1;
  // The jid is the one already open, so no account is reopened; this call brings in the end-to-end
  // setting.
  messenger_->ApplyUserInfo(e2eInfo);
  Connect();
  messenger_->OnMessageReceived(NewMessage(kRoom, kPeer, u"g-1"), {}, {}, {}, 0);
  messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"p-1"), {}, {}, {}, 0);
  messenger_->RequestSessionListRefresh();
  // Serves just as a non-null pointer to be cleared. It does not point to a real callback object
  // and must not be called through.
  messenger_->SetStickerMgr(reinterpret_cast<StickerOperationCallBack*>(&ui_));
  // A text the client did not take waits in the resend queue.
  client_->SetResult("SendMessage", 3);
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"later", &localId, {}, nullptr), 1);
  messenger_->GetPendingBatch()->Add(kPeer, ContactWeightRecord());
  // These checks before SignOut prove that the queue, filter, end-to-end user and own presence are
  // really set, so their rows cannot pass by having been empty from the start.
  ASSERT_EQ(messenger_->ResendQueue().Entries().size(), 1u);
  ASSERT_NE(messenger_->MessageFilterIfCreated(), nullptr);
  ASSERT_EQ(messenger_->E2EContext().Jid(), Hux::CStringW(kMe));
  messenger_->SetMyPresence(CKeluMessenger::kPresenceBusy, u"in a meeting");
  ASSERT_EQ(messenger_->OwnPresenceState(), CKeluMessenger::kPresenceBusy);
  messenger_->SignOut();

  struct Case {
    const char* what;
    bool empty;
  };
  // The values are read here, once, right after SignOut; the loop merely reports them with their
  // labels.
  const Case cases[] = {
      {"logged out", messenger_->IsXmppLoggedIn() == 0},
      {"store closed", Data().GetUserKey().IsEmpty()},
      {"no sessions", Data().GetSessionCount() == 0},
      {"own presence", messenger_->OwnPresenceState() == 0},
      {"held group messages", messenger_->HeldGroupCount() == 0},
      {"pending e2e files", messenger_->PendingE2EFileCount() == 0},
      {"pending decryptions", messenger_->PendingDecryptionCount() == 0},
      {"per-login map", messenger_->PerLoginCount() == 0},
      {"refresh request", messenger_->RefreshRequestTime().is_null()},
      {"metrics check", messenger_->MetricsCheckTime().is_null()},
      {"roster group names", messenger_->RosterGroupNames().empty()},
      {"vcard requests", messenger_->VCardRequestCount() == 0},
      {"handler registry", messenger_->HandlerRegistrySize() == 0},
      {"sticker callback", messenger_->StickerCallback() == nullptr},
      {"e2e policy text", messenger_->E2EPolicyText().IsEmpty()},
      {"ready notice", messenger_->PendingUserDataReady() == 0},
      {"my jid", messenger_->GetMyJID().IsEmpty()},
      {"resend queue", messenger_->ResendQueue().Entries().empty()},
      {"message filter", messenger_->MessageFilterIfCreated() == nullptr},
      {"pending batch", messenger_->GetPendingBatch()->Size() == 0 && messenger_->GetPendingBatch()->Count() == 0},
      {"e2e user", messenger_->E2EContext().Jid().IsEmpty()},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.empty) << c.what;
  // The next account opens on the same object.
  MessengerUserInfo info;
  // A different jid on the same object shows that sign-out leaves the messenger usable and that no
  // trace of the first user keeps the second from opening.
  info.jid = u"next@kelu.example";
  messenger_->ApplyUserInfo(info);
  EXPECT_EQ(Data().GetUserKey(), Hux::CStringW(u"next@kelu.example"));
}

// Stop goes further than dropping values: the history sync objects are gone and their getters
// return null, and the end-to-end context no longer has a sink. Code that runs after Stop has to
// check these pointers.
TEST_F(MessengerTest, StopReleasesTheEndToEndServicesTheHistorySyncHelperAndThePendingBatch) {
  SignIn();
  ASSERT_NE(messenger_->HistorySyncHelper(), nullptr);
  // The helper heard of the account the user info opened.
  EXPECT_EQ(messenger_->HistorySyncHelper()->AccountResets(), 1);
  ASSERT_TRUE(messenger_->E2EContext().HasSink());
  // Puts an entry in the batch, so that the size of 0 after Stop shows a real clearing.
  messenger_->GetPendingBatch()->Add(kPeer, ContactWeightRecord());
  messenger_->Stop();
  EXPECT_EQ(messenger_->HistorySyncHelper(), nullptr);
  EXPECT_EQ(messenger_->HistorySync(), nullptr);
  EXPECT_FALSE(messenger_->E2EContext().HasSink());
  EXPECT_EQ(messenger_->GetPendingBatch()->Size(), 0u);
}

}  // namespace
}  // namespace messenger_test
