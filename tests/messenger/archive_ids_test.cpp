// The archive's id of a message: kept with it, taken from a later copy, and used by a read position that another
// device shared; the user's own archived messages are stored sent; a chat written before the roster came is kept.

#include <map>
#include <string>
#include <vector>

#include "messenger_fakes.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "qvx_xmpp/archive_order.h"

namespace messenger_test {
namespace {

class ArchiveIdsTest : public MessengerTest {
 protected:
  // A chat message of the peer as the XMPP client hands it on: timed `ms` by this device, named `archiveId`.
  qvx_xmpp::IMMessageParam Live(const Hux::CStringW& id, int64_t ms, const Hux::CStringW& archiveId) {
    qvx_xmpp::IMMessageParam r = FromPeer(id);
    r.serverTimeText = id;
    r.serverTimeValue = Hux::FromUtf8(std::to_string(ms));
    r.archiveId = archiveId;
    r.receiptRequested = 0;
    return r;
  }
  void Restart() {
    messenger_.reset();
    env_.Restart();
    Make();
    SignIn();
    Connect();
  }
};

TEST_F(ArchiveIdsTest, AnArchiveCopyOfAStoredMessageIsTakenOnceAfterARestartAndGivesItsId) {
  SignIn();
  KnowPeer();
  Connect();
  messenger_->GetXmppWrapper()->OnIMMessage(Live(u"m-1", 1700000000300, Hux::CStringW()));
  ASSERT_NE(Data().GetOrLoadMessage(kPeer, u"m-1"), nullptr);
  Restart();
  // Nothing is loaded after the restart: the copy must still be found as stored, and the store refuses a second row.
  CKeluMessage* copy = NewMessage(kPeer, kPeer, u"m-1");
  copy->SetArchiveId(u"a-1");
  copy->SetHistoryIq(u"q-1");
  EXPECT_EQ(messenger_->OnMessageReceived(copy, {}, {}, {}, 0), 1);
  CKeluMessage* held = Data().FindArchivedMessage(kPeer, u"a-1");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetMessageId(), Hux::CStringW(u"m-1"));
  EXPECT_EQ(held->GetServerTimeMs(), 1700000000300);
}

TEST_F(ArchiveIdsTest, AReadPositionNamingAStoredMessageReadsUpToThatMessageInThisDevicesTimes) {
  SignIn();
  KnowPeer();
  Connect();
  // Received live: timed on arrival, later in the second than the archive's stamp another device times them by.
  for (int i = 1; i <= 3; ++i) {
    const Hux::CStringW n = Hux::FromUtf8(std::to_string(i));
    messenger_->GetXmppWrapper()->OnIMMessage(Live(u"m-" + n, 1700000000300 + 100 * i, u"a-" + n));
  }
  CKeluChatSession* session = Data().FindSession(kPeer);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->GetUnreadCount(), 3);
  struct Case {
    const char* name;
    const char16_t* archiveId;
    int64_t position;  // the reading device's time of the message read
    int64_t marker;
    int unread;
  };
  const Case cases[] = {
      {"an id not held here: by time", u"a-9", 1700000000450, 1700000000450, 2},
      {"the second message, by its id", u"a-2", 1700000000001, 1700000000500, 1},
      {"the third, by its id", u"a-3", 1700000000002, 1700000000600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messenger_->GetXmppWrapper()->OnSessionMarkSync(
        {{kPeer, Hux::FromUtf8(std::to_string(c.position)), Hux::CStringW(c.archiveId)}});
    EXPECT_EQ(session->GetReadMarker(), c.marker);
    EXPECT_EQ(session->GetUnreadCount(), c.unread);
    // What arrives later is compared with the position in this device's times.
    EXPECT_EQ(messenger_->SessionMarkSet(kPeer, Hux::FromUtf8(std::to_string(c.marker)), 0), 1);
    EXPECT_EQ(messenger_->SessionMarkSet(kPeer, Hux::FromUtf8(std::to_string(c.marker + 1)), 0), 0);
  }
}

// The position names a message this device has not stored yet, and the reading device timed it otherwise than the
// catch-up here does: once it is stored, it and what the archive took before it are read, what follows is not.
TEST_F(ArchiveIdsTest, AReadPositionNamingAMessageNotYetHereReadsUpToItOnceItComes) {
  SignIn();
  KnowPeer();
  Connect();
  messenger_->GetXmppWrapper()->OnSessionMarkSync({{kPeer, u"1700000000000", u"a-3"}});
  for (int i = 1; i <= 5; ++i) {
    const Hux::CStringW n = Hux::FromUtf8(std::to_string(i));
    qvx_xmpp::IMMessageParam r = Live(u"m-" + n, 1700000000000 + i, u"a-" + n);
    if (i % 2) r.historyIq = u"q-1";  // the catch-up's and the offline store's roads alike
    messenger_->GetXmppWrapper()->OnIMMessage(r);
  }
  CKeluChatSession* session = Data().FindSession(kPeer);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetUnreadCount(), 2);
  EXPECT_EQ(session->GetReadMarker(), 1700000000003);
  EXPECT_EQ(messenger_->SessionMarkSet(kPeer, u"1700000000003", 0), 1);
  EXPECT_EQ(messenger_->SessionMarkSet(kPeer, u"1700000000004", 0), 0);
}

// A new run's client knows nothing of what was stored: each chat's newest messages are named to it at the login, oldest
// first, so what the archive took after them in their second is timed after them.
TEST_F(ArchiveIdsTest, TheLoginNamesEachChatsNewestStoredMessageToTheClient) {
  SignIn();
  KnowPeer();
  Connect();
  // Written now: within the catch-up's reach.
  const time_t now = Hux::Time::Now().ToTimeT();
  for (int i = 1; i <= 2; ++i) {
    const Hux::CStringW n = Hux::FromUtf8(std::to_string(i));
    qvx_xmpp::IMMessageParam r = Live(u"m-" + n, now * 1000 + i, u"a-" + n);
    // Shown at a time of its own (its copy came another road): the server's time is what the archive orders by.
    r.time = Hux::Time::FromTimeT(now) + Hux::TimeDelta::FromMilliseconds(500 + i);
    messenger_->GetXmppWrapper()->OnIMMessage(r);
  }
  Restart();
  const auto follows = client_->CallsOf("FollowStoredMessage");
  ASSERT_EQ(follows.size(), 2u);
  EXPECT_EQ(follows[0].args, (std::vector<std::string>{U8(kPeer), "a-1", std::to_string(now * 1000 + 1)}));
  EXPECT_EQ(follows[1].args, (std::vector<std::string>{U8(kPeer), "a-2", std::to_string(now * 1000 + 2)}));
}

// Chats quiet since before the last catch-up are not named at the login (a large account's login must not read a
// message per chat): the client asks for one's newest stored message when it first meets the chat, and the answer is
// what was stored before the login, not a message stored since. A chat within the catch-up's reach is named.
TEST_F(ArchiveIdsTest, AQuietChatsNewestIsAskedForWhenNeededAndIsWhatWasStoredBeforeTheLogin) {
  SignIn();
  KnowPeer();
  Connect();
  const Hux::CStringW quiet[] = {u"a@kelu.example", u"b@kelu.example"};
  const int64_t old = 1700000000;  // long before the catch-up
  for (int c = 0; c < 2; ++c) {
    for (int i = 1; i <= 2; ++i) {
      const Hux::CStringW n = Hux::FromUtf8(std::to_string(c) + "-" + std::to_string(i));
      // The second of each chat has no server time: it is placed at the time it is shown.
      qvx_xmpp::IMMessageParam r = Live(u"m-" + n, i == 1 ? (old + c) * 1000 + i : 0, u"a-" + n);
      r.from = quiet[c];
      r.time = Hux::Time::FromTimeT(old + c) + Hux::TimeDelta::FromMilliseconds(10 * i);
      messenger_->GetXmppWrapper()->OnIMMessage(r);
    }
  }
  const time_t now = Hux::Time::Now().ToTimeT();
  qvx_xmpp::IMMessageParam recent = Live(u"m-now", now * 1000, u"a-now");
  recent.time = Hux::Time::FromTimeT(now);
  messenger_->GetXmppWrapper()->OnIMMessage(recent);
  ASSERT_EQ(Data().SaveArchiveCatchUpTime(Hux::Time::FromTimeT(now)), 1);
  messenger_.reset();
  env_.Restart();
  Make();
  SignIn();
  const int pagesBefore = env_.db->CallCount("LoadMessagePage");
  Connect();
  std::map<std::string, std::vector<std::string>> named;
  for (const auto& call : client_->CallsOf("FollowStoredMessage")) named[call.args[0]].push_back(call.args[1]);
  EXPECT_EQ(named, (std::map<std::string, std::vector<std::string>>{{U8(kPeer), {"a-now"}}}));
  EXPECT_EQ(env_.db->CallCount("LoadMessagePage") - pagesBefore, 1);
  EXPECT_EQ(env_.db->CallCount("LoadNewestMessagePosition"), 0);
  // Stored since the login: a message of the quiet chat, newer than all before.
  qvx_xmpp::IMMessageParam later = Live(u"m-later", now * 1000 + 5, u"a-later");
  later.from = quiet[0];
  later.time = Hux::Time::FromTimeT(now);
  messenger_->GetXmppWrapper()->OnIMMessage(later);
  ASSERT_NE(Data().GetOrLoadMessage(quiet[0], u"m-later"), nullptr);
  const struct {
    const Hux::CStringW& peer;
    bool found;
    const char16_t* archiveId;
    int64_t ms;
  } cases[] = {
      {quiet[0], true, u"a-0-2", old * 1000 + 20},
      {quiet[1], true, u"a-1-2", (old + 1) * 1000 + 20},
      {u"never@kelu.example", false, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.peer));
    Hux::CStringW archiveId;
    int64_t ms = 0;
    ASSERT_EQ(client_->AskStoredMessage(c.peer, &archiveId, &ms), c.found);
    if (!c.found) continue;
    EXPECT_EQ(archiveId, Hux::CStringW(c.archiveId));
    EXPECT_EQ(ms, c.ms);
  }
  // The next login's client is answered what was stored before that login.
  Restart();
  Hux::CStringW archiveId;
  int64_t ms = 0;
  ASSERT_TRUE(client_->AskStoredMessage(quiet[0], &archiveId, &ms));
  EXPECT_EQ(archiveId, Hux::CStringW(u"a-later"));
  EXPECT_EQ(ms, now * 1000 + 5);
}

// A list longer than the client keeps names only its first chats (the newest here): naming every one would make the
// client forget the newest chats to make room for the ones quiet longest.
TEST_F(ArchiveIdsTest, TheLoginNamesNoMoreChatsThanTheClientKeepsTheNewestFirst) {
  SignIn();
  Connect();
  const size_t chats = qvx_xmpp::ArchiveOrder::kMaxPeers + 1;
  const int64_t old = 1700000000;
  const auto chat = [](size_t i) { return Hux::FromUtf8("c" + std::to_string(i) + "@kelu.example"); };
  IMessengerDB* db = Data().Database();
  ASSERT_NE(db, nullptr);
  db->BeginTransaction();
  for (size_t i = 0; i < chats; ++i) {
    MessageRow message;
    message.peer_jid = chat(i);
    message.time = Hux::Time::FromTimeT(old + static_cast<int64_t>(i));
    message.server_time = (old + static_cast<int64_t>(i)) * 1000;
    message.message_id = Hux::FromUtf8("m-" + std::to_string(i));
    message.archive_id = Hux::FromUtf8("a-" + std::to_string(i));
    SessionRow session;
    session.session_id = chat(i);
    session.last_message_time = old + static_cast<int64_t>(i);
    session.last_message_row_id = db->AddMessage(message);
    ASSERT_TRUE(session.last_message_row_id >= 0 && db->AddSession(session));
  }
  db->EndTransaction();
  // Every chat active since the catch-up's start.
  ASSERT_EQ(Data().SaveArchiveCatchUpTime(Hux::Time::FromTimeT(old)), 1);
  Restart();
  std::map<std::string, std::string> named;
  for (const auto& call : client_->CallsOf("FollowStoredMessage")) named[call.args[0]] = call.args[1];
  EXPECT_EQ(named.size(), qvx_xmpp::ArchiveOrder::kMaxPeers);
  EXPECT_EQ(named[U8(chat(chats - 1))], "a-" + std::to_string(chats - 1));
  EXPECT_EQ(named.count(U8(chat(0))), 0u);
}

TEST_F(ArchiveIdsTest, TheUsersOwnArchivedMessageIsStoredSent) {
  SignIn();
  KnowPeer();
  Connect();
  qvx_xmpp::IMMessageParam own = Live(u"m-own", 1700000000000, u"a-own");
  own.from = kMe;
  own.to = kPeer;
  own.realTo = kPeer;
  own.historyIq = u"q-1";
  messenger_->GetXmppWrapper()->OnIMMessage(own);
  CKeluMessage* stored = Data().GetOrLoadMessage(kPeer, u"m-own");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(stored->GetSenderJid(), Hux::CStringW(kMe));
}

TEST_F(ArchiveIdsTest, AChatWrittenBeforeTheRosterCameIsKeptAndAfterItAnUnknownJidIsNot) {
  SignIn();
  struct Case {
    const char* name;
    const char16_t* jid;
    bool roster;
    bool kept;
  };
  const Case cases[] = {
      {"a contact not yet known", u"new@kelu.example", false, true},
      {"a room", u"room@conference.kelu.example", false, false},
      {"no bare jid", u"new@kelu.example/desk", false, false},
      {"after the roster", u"late@kelu.example", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.roster) messenger_->GetXmppWrapper()->OnRosterReceived();
    Hux::CStringW localId;
    const int sent = messenger_->SendTextMessage(c.jid, Hux::CStringW(), u"early", &localId, {}, nullptr);
    EXPECT_EQ(sent, c.kept ? 1 : 0);
    EXPECT_EQ(localId.IsEmpty(), !c.kept);
    if (c.kept) {
      CKeluMessage* stored = Data().GetCachedMessage(c.jid, localId);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->GetMessageState(), kMessageStateSending);
    }
  }
}

}  // namespace
}  // namespace messenger_test
