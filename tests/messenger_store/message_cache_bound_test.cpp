// The store's message cache stays bounded however many messages a session receives: the least recently used
// go between two tasks of the main loop, and every look-up reads a released message from the file again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hux/number.h"
#include "manual_loop.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace message_cache_bound_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kPeer[] = u"peer@chat.test";
constexpr int64_t kBaseServerMs = 1700000000000;
constexpr size_t kMost = CKeluMessengerData::kMessageCacheBound + CKeluMessengerData::kMessageCacheSlack;

Hux::CStringW IdOf(int i) { return Hux::CStringW(u"m") + Hux::IntToStringW(i); }

class MessageCacheBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    int created = 0;
    ASSERT_TRUE(env_.db->OpenAccount(account, &created));
    BuddyRow buddy;
    buddy.jid = kPeer;
    buddy.email = kPeer;
    env_.db->AddBuddy(buddy);
    sink_.store = &store_;
    store_.InitWithAccount(kMe, &sink_, {}, {}, nullptr, nullptr);
  }

  // Writes the session's row as the messenger does.
  struct RowSink : StoreSink {
    int SaveSession(CKeluChatSession* s, int, int clearUnread) override { return store->SaveSessionRow(s, clearUnread); }
    CKeluMessengerData* store = nullptr;
  };

  // Message i of the peer, received unread: ten a second (or at the second of message `at`), server times
  // one millisecond apart.
  CKeluMessage* Receive(int i, bool history = false, int at = -1, const Hux::CStringW& peer = kPeer) {
    CKeluMessage* message = store_.NewMessageForSession(peer, nullptr, nullptr);
    if (!message) return nullptr;
    message->SetContentType(0);
    message->SetState(kMessageStateReceived);
    message->SetSenderJid(peer);
    message->SetReceiverJid(kMe);
    message->SetMessageId(IdOf(i));
    message->SetBodyText(Hux::CStringW(u"text ") + Hux::IntToStringW(i));
    message->SetServerTimeText(Hux::Int64ToStringW(kBaseServerMs + i));
    message->SetTime(Hux::Time::FromTimeT(1700000000 + (at < 0 ? i : at) / 10));
    if (history) message->SetHistoryIq(u"h");
    const int stored = history ? store_.AddNewMessageEx(message, nullptr, 1) : store_.AddNewMessage(message, nullptr, 1);
    if (!stored) {
      delete message;
      return nullptr;
    }
    return message;
  }

  // Receives [from, to), letting the main loop run between two messages as it does between two stanzas;
  // answers the most messages the cache held that it could have released.
  size_t ReceiveRange(int from, int to) {
    size_t most = 0;
    for (int i = from; i < to; ++i) {
      EXPECT_NE(Receive(i), nullptr) << i;
      loop_.RunUntilIdle();
      most = std::max(most, store_.ReleasableMessageCount());
    }
    return most;
  }

  CKeluChatSession* Session() { return store_.FindSession(kPeer); }

  StoreEnv env_;
  hux_test::ManualLoop loop_{&env_.clock};
  RowSink sink_;
  CKeluMessengerData store_;
};

TEST_F(MessageCacheBoundTest, StaysWithinItsBoundWhileTenThousandArriveAndFindsReleasedOnesAgain) {
  CKeluMessage* first = Receive(0);
  ASSERT_NE(first, nullptr);
  const Hux::CStringW firstLocalId = first->GetLocalId();
  EXPECT_LE(ReceiveRange(1, 10000), kMost);
  EXPECT_GE(store_.ReleasableMessageCount(), CKeluMessengerData::kMessageCacheBound / 2);

  // Released long ago, found by each of its keys; each look-up answers the one message it built again.
  CKeluMessage* byId = store_.FindMessage(kPeer, IdOf(0));
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->GetBodyText(), u"text 0");
  EXPECT_EQ(byId->GetLocalId(), firstLocalId);
  EXPECT_EQ(store_.FindMessageByServerTime(kPeer, kBaseServerMs + 0), byId);
  EXPECT_EQ(store_.GetCachedMessage(kPeer, firstLocalId), byId);
  CKeluMessage* byTime = store_.FindMessageByServerTime(kPeer, kBaseServerMs + 17);
  ASSERT_NE(byTime, nullptr);
  EXPECT_EQ(byTime->GetMessageId(), IdOf(17));
  EXPECT_EQ(store_.IsMessageStored(kPeer, IdOf(18)), 1);
  EXPECT_EQ(Session()->FindMessage(IdOf(19))->GetBodyText(), u"text 19");
  EXPECT_EQ(store_.FindMessageByServerTime(kPeer, kBaseServerMs + 20000), nullptr);
  EXPECT_EQ(store_.GetCachedMessage(kPeer, u"0" + firstLocalId), nullptr);

  // A copy of a released message is no second row: the duplicate check finds the stored one.
  EXPECT_EQ(Receive(1), nullptr);
  std::vector<CKeluMessage*> newest;
  ASSERT_EQ(Session()->GetMessages(newest, 0, 1, 0, nullptr), 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]->GetMessageId(), IdOf(9999));
}

TEST_F(MessageCacheBoundTest, PointersHandedOutStayValid) {
  ReceiveRange(0, 100);
  std::vector<CKeluMessage*> page;
  ASSERT_EQ(Session()->GetMessages(page, 0, 20, 0, nullptr), 1);
  ASSERT_EQ(page.size(), 20u);
  CKeluMessage* shown = Session()->GetLoadedMessageAt(3);
  ASSERT_NE(shown, nullptr);
  // A look-up's answer holds at least to the end of the task that asked, whatever arrives meanwhile.
  CKeluMessage* looked = store_.FindMessage(kPeer, IdOf(50));
  ASSERT_NE(looked, nullptr);
  // A message on its way out stays as it is: read again from its row it would show as failed.
  std::unique_ptr<CKeluMessage> out(store_.NewMessageForSession(kPeer, nullptr, nullptr));
  out->SetContentType(0);
  out->SetState(kMessageStateSending);
  out->SetSenderJid(kMe);
  out->SetReceiverJid(kPeer);
  out->SetMessageId(u"out");
  out->SetTime(Hux::Time::FromTimeT(1700000010));
  ASSERT_EQ(store_.AddNewMessage(out.get(), nullptr, 1), 1);
  CKeluMessage* sending = out.release();
  for (int i = 100; i < 100 + static_cast<int>(kMost) + 100; ++i) ASSERT_NE(Receive(i), nullptr);
  EXPECT_EQ(looked->GetBodyText(), u"text 50");

  loop_.RunUntilIdle();
  ReceiveRange(3000, 6000);
  // What the user interface paged in is the very object it holds, with its text.
  for (size_t i = 0; i < page.size(); ++i) {
    const int n = 80 + static_cast<int>(i);
    EXPECT_EQ(page[i]->GetBodyText(), Hux::CStringW(u"text ") + Hux::IntToStringW(n));
    EXPECT_EQ(store_.FindMessage(kPeer, IdOf(n)), page[i]) << n;
  }
  EXPECT_EQ(store_.FindMessage(kPeer, u"out"), sending);
  EXPECT_EQ(sending->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(shown->GetMessageId(), IdOf(3));
  EXPECT_EQ(store_.FindMessage(kPeer, IdOf(3)), shown);

  // Least recently used first: a message looked up as often as a few hundred arrive is never read again.
  const int loads = env_.db->CallCount("LoadMessage");
  for (int i = 6000; i < 9000; ++i) {
    ASSERT_NE(Receive(i), nullptr);
    loop_.RunUntilIdle();
    if (i % 300 == 0) {
      ASSERT_NE(store_.FindMessage(kPeer, IdOf(60)), nullptr);
    }
  }
  EXPECT_EQ(env_.db->CallCount("LoadMessage"), loads + 1);
}

TEST_F(MessageCacheBoundTest, UnreadCountLastMessageAndPagingHoldWithOlderMessagesReleased) {
  ReceiveRange(0, 4000);
  CKeluChatSession* session = Session();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetUnreadCount(), 4000);
  ASSERT_NE(session->GetLastMessage(), nullptr);
  EXPECT_EQ(session->GetLastMessage()->GetMessageId(), IdOf(3999));
  // A history message of the second of messages 1000 to 1009, long released, goes after them.
  CKeluMessage* history = Receive(10005, true, 1005);
  ASSERT_NE(history, nullptr);
  const Hux::CStringW placed = history->GetLocalId();
  loop_.RunUntilIdle();
  EXPECT_TRUE(session->IsLoaded(placed));

  std::vector<CKeluMessage*> page;
  ASSERT_EQ(session->GetMessages(page, 4001 - 1021, 21, 0, nullptr), 1);  // window places 1000 to 1020
  std::vector<Hux::CStringW> ids;
  for (CKeluMessage* message : page) ids.push_back(message->GetMessageId());
  std::vector<Hux::CStringW> expected;
  for (int i = 1000; i < 1010; ++i) expected.push_back(IdOf(i));
  expected.push_back(IdOf(10005));
  for (int i = 1010; i < 1020; ++i) expected.push_back(IdOf(i));
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(session->GetLastMessage()->GetMessageId(), IdOf(3999));

  // Everything read: the read mark names the newest, and a message read again from the store reads as read.
  ASSERT_EQ(session->MarkAllRead(), 1);
  ASSERT_FALSE(sink_.readMarkLists.empty());
  EXPECT_EQ(sink_.readMarkLists.back(), std::vector<Hux::CStringW>{Hux::Int64ToStringW(kBaseServerMs + 10005)});
  EXPECT_EQ(session->GetUnreadCount(), 0);
  CKeluMessage* old = store_.FindMessage(kPeer, IdOf(5));
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(old->IsUnread());
}

// The trim never releases a session's last message (the session list shows it, and it is the least recently used
// here), nor anything while rows of an open transaction may still be undone.
TEST_F(MessageCacheBoundTest, TheTrimKeepsTheLastMessageAndWaitsForAnOpenTransaction) {
  CKeluMessage* last = Receive(0, false, 100000);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(Session()->GetLastMessageId(), last->GetLocalId());
  ASSERT_GT(store_.BeginTransaction(), 0);
  EXPECT_GT(ReceiveRange(1, static_cast<int>(kMost) + 100), kMost);
  store_.EndTransaction();
  store_.TrimMessageCache();
  EXPECT_LE(store_.ReleasableMessageCount(), CKeluMessengerData::kMessageCacheBound);
  const int loads = env_.db->CallCount("LoadMessage") + env_.db->CallCount("LoadMessageByRowId");
  EXPECT_EQ(Session()->GetLastMessage(), last);
  EXPECT_EQ(store_.FindMessage(kPeer, IdOf(0)), last);
  EXPECT_EQ(env_.db->CallCount("LoadMessage") + env_.db->CallCount("LoadMessageByRowId"), loads);
}

// The trim reaches each message through the order of use shared by every chat's cache, and finds the chat of each
// again: after a chat's cache moved to a new jid, after one was emptied and after all were, its last message stays.
TEST_F(MessageCacheBoundTest, EachChatKeepsItsLastMessageAfterItsCacheMovedOrWasEmptied) {
  constexpr char16_t kOther[] = u"other@chat.test";
  constexpr char16_t kMoved[] = u"moved@chat.test";
  store_.AddOrUpdateBuddy(kOther, kOther, {}, {}, {}, 0, 0, {}, {}, 0, 0);
  // Each chat's last message comes first and stays its newest; the rest arrive around one another's.
  CKeluMessage* peerLast = Receive(0, false, 1000000);
  CKeluMessage* otherLast = Receive(1, false, 1000000, kOther);
  ASSERT_NE(peerLast, nullptr);
  ASSERT_NE(otherLast, nullptr);
  for (int i = 2; i < 600; ++i) {
    ASSERT_NE(Receive(i, false, -1, i % 2 ? kOther : kPeer), nullptr) << i;
    loop_.RunUntilIdle();
  }
  store_.ChangeBuddyJid({}, kOther, kMoved);
  ReceiveRange(600, 600 + static_cast<int>(kMost));
  const auto loads = [&] { return env_.db->CallCount("LoadMessage") + env_.db->CallCount("LoadMessageByRowId"); };
  int before = loads();
  ASSERT_NE(store_.FindSession(kMoved), nullptr);
  EXPECT_EQ(store_.FindSession(kMoved)->GetLastMessage(), otherLast);
  EXPECT_EQ(Session()->GetLastMessage(), peerLast);
  EXPECT_EQ(loads(), before);

  // One chat emptied, then every chat: the trims that follow read no message that left.
  store_.DeleteSession(kMoved);
  ReceiveRange(4000, 4000 + static_cast<int>(kMost));
  EXPECT_LE(store_.ReleasableMessageCount(), kMost);
  store_.ClearAllMessages();
  EXPECT_EQ(store_.ReleasableMessageCount(), 0u);
  ReceiveRange(8000, 8000 + static_cast<int>(kMost));
  EXPECT_LE(store_.ReleasableMessageCount(), kMost);
  EXPECT_GE(store_.ReleasableMessageCount(), CKeluMessengerData::kMessageCacheBound);
}

}  // namespace
}  // namespace message_cache_bound_test
}  // namespace store_test
