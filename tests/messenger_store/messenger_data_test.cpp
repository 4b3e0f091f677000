#include "messenger_store/messenger_data.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hux/file.h"
#include "hux/log.h"
#include "hux/number.h"
#include "messenger_files/file_download_info.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "store_fakes.h"

namespace store_test {
namespace messenger_data_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kOther[] = u"other@chat.test";

Hux::CStringW Peer(int i) { return Hux::CStringW(u"peer") + Hux::IntToStringW(i) + u"@chat.test"; }

// Writes an account straight into the database: buddies, one session per buddy with one message each,
// session i last active at base + i seconds.
void SeedAccount(IMessengerDB* db, const Hux::CStringW& jid, int sessions) {
  MessengerAccountInfo account(1);
  account.SetJid(jid);
  int created = 0;
  ASSERT_TRUE(db->OpenAccount(account, &created));
  db->BeginTransaction();
  for (int i = 0; i < sessions; ++i) {
    BuddyRow buddy;
    buddy.jid = Peer(i);
    buddy.email = Peer(i);
    db->AddBuddy(buddy);
    MessageRow message;
    message.peer_jid = Peer(i);
    message.outgoing = 0;
    message.message_type = 0;
    message.time = Hux::Time::FromTimeT(1700000000 + i);
    message.message_id = Hux::CStringW(u"m") + Hux::IntToStringW(i);
    message.body = u"hello";
    SessionRow session;
    session.session_id = Peer(i);
    session.last_message_time = 1700000000 + i;
    session.last_message_row_id = db->AddMessage(message);
    db->AddSession(session);
  }
  db->EndTransaction();
}

// Signs the store in over an account of one chat session, with no listener; that session, or null.
CKeluChatSession* SignInWithOneSession(StoreEnv& env, CKeluMessengerData& store) {
  SeedAccount(env.db.get(), kMe, 1);
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  return store.FindSession(Peer(0));
}

TEST(MessengerDataOpen, LoadsEverySessionButOnlyTheLastMessagesOfTheFirstHundred) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 150);
  StoreSink sink;
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);

  ASSERT_EQ(store.GetSessionCount(), 150);
  EXPECT_EQ(store.GetBuddyCount(), 150);
  EXPECT_EQ(env.db->CallCount("LoadMessageByRowId"), 100);
  for (int i = 149; i >= 0; --i) {
    CKeluChatSession* session = store.FindSession(Peer(i));
    ASSERT_NE(session, nullptr);
    // The newest hundred come first in session order; the others' last messages are read when asked for.
    ASSERT_NE(session->GetLastMessage(), nullptr) << i;
    EXPECT_EQ(session->GetLastMessage()->GetMessageId(), Hux::CStringW(u"m") + Hux::IntToStringW(i));
    EXPECT_EQ(env.db->CallCount("LoadMessageByRowId"), i >= 50 ? 100 : 100 + 50 - i) << i;
  }
  EXPECT_EQ(store.GetSessionAt(0)->GetSessionId(), Peer(149));
}

TEST(MessengerDataOpen, SessionWithoutLastMessageIsNotLookedUp) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  SessionRow row;
  row.session_id = Peer(1);
  env.db->AddSession(row);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  ASSERT_NE(store.FindSession(Peer(1)), nullptr);
  EXPECT_EQ(store.FindSession(Peer(1))->GetLastMessageId(), u"-1");
  EXPECT_EQ(env.db->CallCount("LoadMessageByRowId"), 0);
}

TEST(MessengerDataOpen, FirstFormSkipsBuddiesWithoutEmail) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 2);
  BuddyRow noMail;
  noMail.jid = u"nomail@chat.test";
  env.db->AddBuddy(noMail);
  BuddyGroupRow contactGroup;
  contactGroup.key = u"g1";
  contactGroup.name = u"Friends";
  ASSERT_GE(env.db->AddBuddyGroup(contactGroup), 0);
  {
    CKeluMessengerData store;
    store.Init(0, kMe, u"me@example.com", nullptr, nullptr, nullptr);
    EXPECT_EQ(store.GetBuddyCount(), 2);
    EXPECT_EQ(store.GetBuddyGroupCount(), 0);  // nor contact groups
  }
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  EXPECT_EQ(store.GetBuddyCount(), 3);
  EXPECT_EQ(store.GetBuddyGroupCount(), 1);
}

// Hands over only the first row (or member run) of the chosen read and then fails it, as a file
// damaged part-way would.
class PartReadDB : public hux_test::FaultyMessengerDB {
 public:
  using FaultyMessengerDB::FaultyMessengerDB;
  int ForEachBuddyRow(const std::function<void(BuddyRow&&)>& each) override {
    return FaultyMessengerDB::ForEachBuddyRow(Cut("buddies", each)) && failing != "buddies";
  }
  int ForEachSessionRow(const std::function<void(SessionRow&&)>& each) override {
    std::function<void(SessionRow&&)> cut = Cut("sessions", each);
    if (!FaultyMessengerDB::ForEachSessionRow(cut)) return 0;
    for (SessionRow row : extraSessions) cut(std::move(row));
    return failing != "sessions";
  }
  // Handed after the stored session rows, as a table without a unique id could.
  std::vector<SessionRow> extraSessions;
  int ForEachGroupMemberRun(const std::function<void(const Hux::CStringW&, WideList&&)>& each) override {
    return FaultyMessengerDB::ForEachGroupMemberRun(Cut("members", each)) && failing != "members";
  }
  int ForEachBuddyGroupMember(const std::function<void(int32_t, Hux::CStringW&&)>& each) override {
    return FaultyMessengerDB::ForEachBuddyGroupMember(Cut("contact members", each)) && failing != "contact members";
  }
  std::string failing;

 private:
  template <typename... Args>
  std::function<void(Args...)> Cut(const std::string& kind, const std::function<void(Args...)>& each) {
    if (failing != kind) return each;
    return [each, handed = false](Args... args) mutable {
      if (!handed) each(std::forward<Args>(args)...);
      handed = true;
    };
  }
};

// The environment's database replaced by one whose reads can fail part-way.
PartReadDB* InstallPartReadDB(StoreEnv& env) {
  auto owned = std::make_unique<PartReadDB>(env.dir.path());
  PartReadDB* db = owned.get();
  env.db = std::move(owned);
  env.client.db = db;
  return db;
}

// Group members are stored interleaved across groups (and for a group no longer stored); each read that
// fails part-way loads nothing of its kind while the others load whole.
TEST(MessengerDataOpen, ReadsFailingPartWayLoadNothingOfTheirKind) {
  StoreEnv env;
  PartReadDB* db = InstallPartReadDB(env);
  SeedAccount(db, kMe, 3);
  for (const char16_t* jid : {u"ga@conference.chat.test", u"gb@conference.chat.test"}) {
    GroupRow group;
    group.jid = jid;
    ASSERT_TRUE(db->AddGroup(group));
  }
  ASSERT_TRUE(db->SaveGroupMembers(u"ga@conference.chat.test", {Peer(0), Peer(1)}));
  ASSERT_TRUE(db->AddGroupMember(u"gone@conference.chat.test", Peer(2)));
  ASSERT_TRUE(db->SaveGroupMembers(u"gb@conference.chat.test", {Peer(2)}));
  ASSERT_TRUE(db->AddGroupMember(u"ga@conference.chat.test", Peer(2)));

  for (std::string failing : {"", "buddies", "members", "sessions"}) {
    SCOPED_TRACE(failing);
    db->failing = failing;
    CKeluMessengerData store;
    store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
    EXPECT_EQ(store.GetBuddyCount(), failing == "buddies" ? 0 : 3);
    EXPECT_EQ(store.GetSessionCount(), failing == "sessions" ? 0 : 3);
    ASSERT_EQ(store.GetGroupCount(), 2);
    WideList ga = failing == "members" ? WideList() : WideList{Peer(0), Peer(1), Peer(2)};
    WideList gb = failing == "members" ? WideList() : WideList{Peer(2)};
    EXPECT_EQ(store.FindGroup(u"ga@conference.chat.test")->GetMemberList(), ga);
    EXPECT_EQ(store.FindGroup(u"gb@conference.chat.test")->GetMemberList(), gb);
  }
}

// A session row repeating an id read before is left out and the first read kept, whether the rows load into an
// empty list or one already holding a session made before the database opened; a read failing part-way leaves the
// list as it was. Every session is then found by its id, and so is one added after the load.
TEST(MessengerDataOpen, SessionRowsRepeatingAnIdKeepTheFirstAndAFailedReadAddsNone) {
  SessionRow repeat;
  repeat.session_id = Peer(1);
  repeat.unread_count = 7;
  repeat.last_message_time = 1800000000;
  struct Case {
    bool madeBefore;
    const char* failing;
    int count;
  };
  for (const Case& c : {Case{false, "", 3}, Case{true, "", 4}, Case{true, "sessions", 1}, Case{false, "sessions", 0}}) {
    SCOPED_TRACE(std::string(c.madeBefore ? "into a list of one, " : "into an empty list, ") + c.failing);
    StoreEnv env;
    PartReadDB* db = InstallPartReadDB(env);
    SeedAccount(db, kMe, 3);
    db->extraSessions = {repeat, repeat};
    db->failing = c.failing;
    CKeluMessengerData store;
    if (c.madeBefore) {
      store.AddOrUpdateBuddy(kOther, kOther, {}, {}, {}, 0, 0, {}, {}, 0, 0);
      ASSERT_NE(store.GetOrCreateSession(kOther, nullptr), nullptr);
    }
    store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
    ASSERT_EQ(store.GetSessionCount(), c.count);
    if (c.madeBefore) {
      EXPECT_NE(store.FindSession(kOther), nullptr);
    }
    for (int i = 0; i < 3; ++i) {
      CKeluChatSession* session = store.FindSession(Peer(i));
      if (*c.failing) {
        EXPECT_EQ(session, nullptr) << i;
        continue;
      }
      ASSERT_NE(session, nullptr) << i;
      EXPECT_EQ(session->GetSessionId(), Peer(i));
      EXPECT_EQ(session->GetUnreadCount(), 0) << i;
    }
    const Hux::CStringW late = u"late@chat.test";
    store.AddOrUpdateBuddy(late, late, {}, {}, {}, 0, 0, {}, {}, 0, 0);
    CKeluChatSession* added = store.GetOrCreateSession(late, nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(store.FindSession(late), added);
    EXPECT_EQ(store.GetSessionCount(), c.count + 1);
  }
}

// Contact groups' members are read when first used, in one read for all groups; should it fail part-way, each
// group reads its own and every group still loads whole.
TEST(MessengerDataOpen, ContactGroupMembersComeInOneReadOrEachGroupsOwn) {
  StoreEnv env;
  PartReadDB* db = InstallPartReadDB(env);
  SeedAccount(db, kMe, 3);
  const std::vector<std::pair<const char16_t*, WideList>> groups = {
      {u"g0", {Peer(0), Peer(1)}}, {u"g1", {Peer(2)}}, {u"g2", {}}};
  for (const auto& [key, members] : groups) {
    BuddyGroupRow row;
    row.key = key;
    row.name = key;
    const int id = db->AddBuddyGroup(row);
    ASSERT_GE(id, 0);
    if (!members.empty()) {
      ASSERT_EQ(db->AddGroupBuddies(id, members), 1);
    }
  }
  for (std::string failing : {"", "contact members"}) {
    SCOPED_TRACE(failing);
    db->failing = failing;
    const int readsBefore = db->CallCount("LoadBuddyGroupMembersById");
    const int allBefore = db->CallCount("ForEachBuddyGroupMember");
    CKeluMessengerData store;
    store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
    EXPECT_EQ(db->CallCount("ForEachBuddyGroupMember"), allBefore);
    for (const auto& [key, members] : groups) {
      CMessengerBuddyGroup* group = store.FindBuddyGroupByName(key);
      ASSERT_NE(group, nullptr);
      EXPECT_EQ(group->GetMemberCount(), members.size());
      for (const auto& jid : members) EXPECT_TRUE(group->HasMember(jid));
    }
    EXPECT_EQ(db->CallCount("ForEachBuddyGroupMember") - allBefore, 1);
    EXPECT_EQ(db->CallCount("LoadBuddyGroupMembersById") - readsBefore, failing.empty() ? 0 : 3);
  }
}

// The sync sinks' pair and triple values go to the database, each to its own operation, and answer its result.
TEST(MessengerDataOpen, PairAndTripleValuesAnswerTheDatabasesResult) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 1);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  const std::pair<const char*, std::function<int()>> ops[] = {
      {"SetPairValueA", [&] { return store.SetPairValueA(1, 2); }},
      {"SetPairValueB", [&] { return store.SetPairValueB(1, 2); }},
      {"SetPairValueC", [&] { return store.SetPairValueC(1, 2); }},
      {"SetPairValueD", [&] { return store.SetPairValueD(1, 2); }},
      {"SetPairValueE", [&] { return store.SetPairValueE(1, 2); }},
      {"SetTripleValueA", [&] { return store.SetTripleValueA(1, 2, 3); }},
      {"SetTripleValueB", [&] { return store.SetTripleValueB(1, 2, 3); }},
      {"SetTripleValueC", [&] { return store.SetTripleValueC(1, 2, 3); }},
  };
  for (const auto& [name, set] : ops) {
    SCOPED_TRACE(name);
    EXPECT_EQ(set(), 1);
    env.db->Fail(name);
    EXPECT_EQ(set(), 0);
  }
  store.Reset();
  for (const auto& [name, set] : ops) EXPECT_EQ(set(), 0) << name;
}

TEST(MessengerDataOpen, RefusedAccountLeavesAnEmptyStoreThatStillResets) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 3);
  env.db->Fail("OpenAccount");
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  EXPECT_EQ(store.GetSessionCount(), 0);
  EXPECT_EQ(store.GetBuddyCount(), 0);
  store.Reset();
  EXPECT_EQ(store.Database(), nullptr);
}

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// After an unclean shutdown the file is checked whole while the model is read. Here the damage sits where no
// load reads (an index of the file table), so the loads all succeed: only the check's verdict can empty the
// store again. The file is moved aside as it was and the store goes on with a new one.
TEST(MessengerDataOpen, DamagedFileFoundWhileLoadingLeavesAnEmptyStoreOnANewFile) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 20);
  env.db->Close();
  const std::filesystem::path file =
      SqliteMessengerDB::AccountFolder(env.dir.path(), kMe) / SqliteMessengerDB::kFileName;
  int page = 0;
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The closed store's last transactions wait in its log: folded in, the page spoiled below is the index's.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name='file_info_by_web_id'", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) page = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  ASSERT_GT(page, 1);
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(page - 1) * 4096);
    out << std::string(4096, '\xA5');
  }
  std::ofstream(file.parent_path() / SqliteMessengerDB::kInUseMarkerName).put('\n');
  const std::string before = FileBytes(file);

  Hux::SetLogCapture(true);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  const std::string log = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  // Read from the damaged file, then from the new one.
  EXPECT_EQ(env.db->CallCount("ForEachSessionRow"), 2);
  EXPECT_EQ(store.GetSessionCount(), 0);
  EXPECT_EQ(store.GetBuddyCount(), 0);
  EXPECT_EQ(store.MessageCacheSize(), 0u);
  EXPECT_NE(log.find("damaged"), std::string::npos) << log;
  // The new file takes what comes next.
  ASSERT_NE(store.AddOrUpdateBuddy(kOther, kOther, {}, u"Olga", u"Other", -1, 0, {}, {}, 0, 1), nullptr);
  CKeluMessage* message = store.NewMessageForSession(kOther, nullptr, nullptr);
  ASSERT_NE(message, nullptr);
  message->SetSenderJid(kMe);
  message->SetReceiverJid(kOther);
  message->SetBodyText(u"after");
  ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
  MessageRow row;
  EXPECT_EQ(env.db->LoadMessage(kOther, message->GetMessageId(), row), 1);
  // Nothing was written to the damaged file, now beside the new one.
  env.db->Close();
  std::filesystem::path aside;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos &&
        entry.path().filename().string().find("-wal") == std::string::npos)
      aside = entry.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(FileBytes(aside), before);
}

TEST(MessengerDataOpen, RestartShowsTheSameSessionsMessagesAndBuddies) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  StoreSink sink;
  Hux::CStringW localId;
  {
    CKeluMessengerData store;
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    ASSERT_NE(store.AddOrUpdateBuddy(kOther, kOther, {}, u"Olga", u"Other", -1, 0, {}, {}, 0, 1), nullptr);
    CKeluMessage* message = store.NewMessageForSession(kOther, nullptr, nullptr);
    ASSERT_NE(message, nullptr);
    message->SetSenderJid(kMe);
    message->SetReceiverJid(kOther);
    message->SetContentType(0);
    message->SetBodyText(u"kept");
    message->SetTime(env.clock.Now());
    int changed = 0;
    ASSERT_EQ(store.AddNewMessage(message, &changed, 1), 1);
    EXPECT_EQ(changed, 1);
    localId = message->GetLocalId();
    store.SaveSessionRow(store.FindSession(kOther));
  }
  env.Restart();
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  ASSERT_NE(store.GetBuddy(kOther, 1), nullptr);
  EXPECT_EQ(store.GetBuddy(kOther, 1)->GetFirstName(), u"Olga");
  CKeluChatSession* session = store.FindSession(kOther);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->GetLastMessage(), nullptr);
  EXPECT_EQ(session->GetLastMessage()->GetLocalId(), localId);
  EXPECT_EQ(session->GetLastMessage()->GetBodyText(), u"kept");
}

// Buddies are read when the set is first asked for, in one read, and from then on answer from the same
// objects: the stored order, and a buddy added before the read, come out as a read at sign-in gave them.
TEST(MessengerDataOpen, BuddiesAreReadOnceWhenFirstAskedFor) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  // Stored out of jid order.
  for (const char16_t* jid : {u"cy@chat.test", u"ann@chat.test", u"bob@chat.test"}) {
    BuddyRow row;
    row.jid = jid;
    row.email = jid;
    row.first_name = u"Stored";
    ASSERT_TRUE(env.db->AddBuddy(row));
  }
  StoreSink sink;
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  EXPECT_EQ(env.db->CallCount("ForEachBuddyRow"), 0);

  CKeluBuddy* dan = store.AddBuddy(u"dan@chat.test", u"dan@chat.test", {}, u"Dan", {}, 0, 0, {}, {});
  // A stored jid added again is the stored buddy.
  CKeluBuddy* ann = store.AddBuddy(u"ann@chat.test", u"ann@chat.test", {}, u"Added", {}, 0, 0, {}, {});
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->GetFirstName(), u"Stored");
  ASSERT_EQ(store.GetBuddyCount(), 4);
  const char16_t* order[] = {u"cy@chat.test", u"ann@chat.test", u"bob@chat.test", u"dan@chat.test"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(store.GetBuddyAt(i), nullptr);
    EXPECT_EQ(store.GetBuddyAt(i)->GetJid(), order[i]) << i;
    EXPECT_EQ(store.GetBuddy(order[i], 1), store.GetBuddyAt(i)) << i;
  }
  EXPECT_EQ(store.GetBuddyAt(1), ann);
  EXPECT_EQ(store.GetBuddyAt(3), dan);
  EXPECT_EQ(env.db->CallCount("ForEachBuddyRow"), 1);
}

// A read that fails when the buddies are first asked for loads none, and is not tried again: the set
// does not change under its holders.
TEST(MessengerDataOpen, BuddyReadFailingWhenFirstAskedForLoadsNone) {
  StoreEnv env;
  CKeluMessengerData store;
  ASSERT_NE(SignInWithOneSession(env, store), nullptr);
  env.db->Fail("ForEachBuddyRow");
  EXPECT_EQ(store.GetBuddy(Peer(0), 1), nullptr);
  env.db->Restore("ForEachBuddyRow");
  EXPECT_EQ(store.GetBuddyCount(), 0);
  EXPECT_EQ(env.db->CallCount("ForEachBuddyRow"), 1);
}

// A stored message's state is written by its session and message id and survives a restart.
TEST(MessengerDataWrites, StoredMessageStateIsWrittenForThatMessageOnly) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 2);
  StoreSink sink;
  {
    CKeluMessengerData store;
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    EXPECT_EQ(store.SetStoredMessageState(Peer(0), u"m0", 4), 1);
    EXPECT_EQ(store.SetStoredMessageState(Peer(0), u"m1", 4), 0);  // m1 is the other session's
    EXPECT_EQ(store.SetStoredMessageState(Peer(0), u"nope", 4), 0);
  }
  env.Restart();
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  ASSERT_NE(store.FindSession(Peer(0)), nullptr);
  ASSERT_NE(store.FindSession(Peer(1)), nullptr);
  EXPECT_EQ(store.FindSession(Peer(0))->GetLastMessage()->GetMessageState(), 4);
  EXPECT_NE(store.FindSession(Peer(1))->GetLastMessage()->GetMessageState(), 4);
}

// Buddies never asked for before a sign-out are never read: the next account shows none of them.
TEST(MessengerDataReset, BuddiesNotAskedForBeforeSignOutAreNeverRead) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 2);
  SeedAccount(env.db.get(), kOther, 0);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  store.Reset();
  store.InitWithAccount(kOther, nullptr, {}, {}, nullptr, nullptr);
  EXPECT_EQ(store.GetBuddy(Peer(0), 1), nullptr);
  EXPECT_EQ(store.GetBuddyCount(), 0);
  EXPECT_EQ(env.db->CallCount("ForEachBuddyRow"), 1);  // the second account's
}

// After sign-out and a second account, nothing of the first may show.
TEST(MessengerDataReset, SecondAccountSeesNothingOfTheFirst) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 3);
  env.db->AddToIdSetA(u"a");
  env.db->AddToIdSetB(u"b");
  env.db->AddToIdSetC(u"c");
  env.db->AddSessionMark(u"mark");
  env.db->SaveFiveValues(1, 2, 3, 4, 5);
  env.db->SaveAccountValue(kMe, 42);
  FileDownloadRow download;
  download.web_file_id = u"w1";
  env.db->AddFileDownloadRow(download, nullptr);
  SeedAccount(env.db.get(), kOther, 0);

  StoreSink sink;
  FakeVCardRequester requester;
  CKeluMessengerData store;
  store.SetVCardRequester(&requester);
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  ASSERT_EQ(store.GetSessionCount(), 3);
  ASSERT_EQ(store.GetAccountValue(), 42);
  store.SetValuePair(5, 6);
  store.SetMyPresence(1);
  store.SetMyStatusText(u"busy");
  store.AddOrUpdateGroup(u"room@conference.chat.test", kMe, u"Room", u"v1", 0, 0);
  store.LeaveGroup(u"room@conference.chat.test");
  TenStringRecord profile;
  profile.texts[2] = u"+1555";
  profile.texts[7] = u"signature";
  store.ApplyMyProfile(profile);
  store.SetBuddyDeviceListVersion(store.GetMyself(), u"dv1", 0);
  store.SetLastMetricsCheckTime(env.clock.Now());
  store.SaveMucVersionFetchTime();
  ASSERT_NE(store.GetFileDownloadInfo(u"w1"), nullptr);
  ASSERT_GT(store.GetSessionListCount(), 0);
  env.clock.Advance(Hux::TimeDelta::FromSeconds(30));
  store.TickVCardRefresh(env.clock.Now());
  ASSERT_FALSE(requester.requested.empty());

  store.Reset();
  store.InitWithAccount(kOther, &sink, {}, {}, nullptr, nullptr);

  struct Case {
    const char* what;
    std::function<bool()> clean;
  };
  const Case cases[] = {
      {"user key", [&] { return store.GetUserKey() == kOther; }},
      {"buddies", [&] { return store.GetBuddyCount() == 0 && !store.GetBuddy(Peer(0), 1); }},
      {"sessions", [&] { return store.GetSessionCount() == 0 && !store.FindSession(Peer(0)); }},
      {"message cache", [&] { return store.MessageCacheSize() == 0; }},
      {"session view", [&] { return store.SessionViewSize() == 0 && !store.GetSessionListAt(0); }},
      {"groups", [&] { return store.GetGroupCount() == 0; }},
      {"hidden sessions", [&] { return store.HiddenSessions().empty(); }},
      {"id sets", [&] { return store.IdSetA().empty() && store.IdSetB().empty() && store.IdSetC().empty(); }},
      {"session marks", [&] { return store.SessionMarks().empty(); }},
      {"five values", [&] { return store.FiveValues() == std::array<int, 5>{}; }},
      {"account value", [&] { return store.GetAccountValue() == 0; }},
      {"value pair",
       [&] {
         int a = -1, b = -1;
         return store.GetValuePair(&a, &b) == 0 && a == -1 && b == -1;
       }},
      {"presence",
       [&] {
         int p = 0;
         store.GetMyPresence(&p);
         return p == 3;
       }},
      {"status text",
       [&] {
         Hux::CStringW t;
         store.GetMyStatusText(t);
         return t.IsEmpty();
       }},
      {"own profile", [&] { return store.GetMyProfile().texts[7].IsEmpty(); }},
      {"own phone and signature",
       [&] { return store.GetMyself()->GetPhoneNumber().IsEmpty() && store.GetMyself()->GetProfileText8().IsEmpty(); }},
      {"own device list", [&] { return store.GetMyself()->GetDeviceListVersion().IsEmpty(); }},
      {"metrics time", [&] { return store.GetLastMetricsCheckTime().is_null(); }},
      {"group version time", [&] { return store.LoadMucVersionFetchTime().is_null(); }},
      {"download infos",
       [&] {
         if (store.DownloadInfoCacheSize() != 0) return false;
         IKeluFileDownloadInfo* info = store.GetFileDownloadInfo(u"w1");
         return info && info->GetRowId() == -1;  // the other account stores none of w1
       }},
      {"vCard requests", [&] { return store.VCards().FindRequest(Peer(0)) == nullptr; }},
      {"vCard walk",
       [&] { return store.VCards().GetResumePosition() == 0 && !store.VCards().GetPassTime().is_null(); }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.clean()) << c.what;
}

TEST(MessengerDataReset, DestroyingASignedInStoreWritesNothing) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 2);
  auto store = std::make_unique<CKeluMessengerData>();
  store->InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  env.db->FailAll();
  int before = env.db->CallCount("GetE2EStore");
  store.reset();
  EXPECT_EQ(env.db->CallCount("GetE2EStore"), before);
}

TEST(MessengerDataWrites, RefusedMessageWriteFailsVisiblyAndStoresNothing) {
  StoreEnv env;
  CKeluMessengerData store;
  CKeluChatSession* session = SignInWithOneSession(env, store);
  ASSERT_NE(session, nullptr);
  Hux::CStringW lastBefore = session->GetLastMessageId();
  env.db->Fail("AddMessage");

  std::unique_ptr<CKeluMessage> message(store.NewMessageForSession(Peer(0), nullptr, nullptr));
  ASSERT_NE(message, nullptr);
  message->SetSenderJid(Peer(0));
  message->SetContentType(0);
  message->SetTime(env.clock.Now());
  message->SetMessageId(u"lost");
  int changed = 0;
  EXPECT_EQ(store.AddNewMessage(message.get(), &changed, 1), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(message->GetLocalId().IsEmpty());
  EXPECT_EQ(store.FindMessage(Peer(0), u"lost"), nullptr);
  EXPECT_EQ(store.IsMessageStored(Peer(0), u"lost"), 0);
  EXPECT_EQ(session->GetLastMessageId(), lastBefore);
}

// Writes a session's row as the messenger does when the session asks.
struct SessionRowSink : StoreSink {
  int SaveSession(CKeluChatSession* s, int, int clearUnread) override { return store->SaveSessionRow(s, clearUnread); }
  CKeluMessengerData* store = nullptr;
};

// Signs in to an account of `sessions` seeded sessions whose rows are written through `sink`.
void SignInWritingSessionRows(StoreEnv& env, CKeluMessengerData& store, SessionRowSink& sink, int sessions) {
  SeedAccount(env.db.get(), kMe, sessions);
  sink.store = &store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
}

// A message and its session's row share one commit; a commit that fails leaves the message with the
// caller and the session as it was, as a refused row does.
TEST(MessengerDataWrites, AMessageCommitsWithItsSessionRow) {
  StoreEnv env;
  CKeluMessengerData store;
  SessionRowSink sink;
  SignInWritingSessionRows(env, store, sink, 1);
  CKeluChatSession* session = store.FindSession(Peer(0));
  ASSERT_NE(session, nullptr);
  auto newMessage = [&](const char16_t* id) {
    std::unique_ptr<CKeluMessage> message(store.NewMessageForSession(Peer(0), nullptr, nullptr));
    message->SetSenderJid(Peer(0));
    message->SetContentType(0);
    message->SetTime(env.clock.Now());
    message->SetMessageId(id);
    return message;
  };
  const int begins = env.db->CallCount("BeginTransaction");
  const int ends = env.db->CallCount("EndTransaction");
  const int sessionWrites = env.db->CallCount("UpdateSession");
  auto kept = newMessage(u"kept");
  ASSERT_EQ(store.AddNewMessage(kept.get(), nullptr, 1), 1);
  CKeluMessage* stored = kept.release();
  EXPECT_EQ(env.db->CallCount("BeginTransaction"), begins + 1);
  EXPECT_EQ(env.db->CallCount("EndTransaction"), ends + 1);
  EXPECT_GT(env.db->CallCount("UpdateSession"), sessionWrites);  // inside that one transaction
  EXPECT_EQ(session->GetLastMessageId(), stored->GetLocalId());

  const CKeluChatSession::Summary before = session->GetSummary();
  env.clock.Advance(Hux::TimeDelta::FromSeconds(5));
  env.db->Fail("EndTransaction");
  auto lost = newMessage(u"lost");
  EXPECT_EQ(store.AddNewMessage(lost.get(), nullptr, 1), 0);
  // (The double leaves the refused commit's transaction open, so only the cache is asked.)
  EXPECT_EQ(store.GetSessionMessageMap(Peer(0))->FindByMessageId(u"lost"), nullptr);
  EXPECT_TRUE(lost->GetLocalId().IsEmpty());
  EXPECT_EQ(session->GetLastMessageId(), before.lastMessageId);
  EXPECT_EQ(session->GetLastMessageTime(), before.lastTime);
  EXPECT_EQ(session->GetUnreadCount(), before.unreadCount);
  const auto& ids = session->GetLoadedIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), stored->GetLocalId()), 1);
  EXPECT_EQ(ids.back(), stored->GetLocalId());
}

// A message stored inside a transaction opened through the store (a stranger's first message shares the
// commit of its contact's rows) is kept when that commit is made, and taken out of its session when it fails.
TEST(MessengerDataWrites, AMessageInsideAnOpenTransactionStandsOrFallsWithItsCommit) {
  StoreEnv env;
  CKeluMessengerData store;
  CKeluChatSession* session = SignInWithOneSession(env, store);
  ASSERT_NE(session, nullptr);
  auto newMessage = [&](const char16_t* id) {
    CKeluMessage* message = store.NewMessageForSession(Peer(0), nullptr, nullptr);
    message->SetSenderJid(Peer(0));
    message->SetContentType(0);
    message->SetTime(env.clock.Now());
    message->SetMessageId(id);
    return message;
  };
  ASSERT_EQ(store.BeginTransaction(), 1);
  CKeluMessage* kept = newMessage(u"kept");
  ASSERT_EQ(store.AddNewMessage(kept, nullptr, 1), 1);
  EXPECT_EQ(store.EndTransaction(), 1);
  EXPECT_EQ(store.FindMessage(Peer(0), u"kept"), kept);
  EXPECT_EQ(session->GetLastMessageId(), kept->GetLocalId());

  const CKeluChatSession::Summary before = session->GetSummary();
  env.clock.Advance(Hux::TimeDelta::FromSeconds(5));
  ASSERT_EQ(store.BeginTransaction(), 1);
  CKeluMessage* lost = newMessage(u"lost");
  ASSERT_EQ(store.AddNewMessage(lost, nullptr, 1), 1);
  EXPECT_EQ(store.FindMessage(Peer(0), u"lost"), lost) << "held until the commit decides";
  env.db->Fail("EndTransaction");
  EXPECT_EQ(store.EndTransaction(), 0);
  env.db->Restore("EndTransaction");
  env.db->RollbackTransaction();
  EXPECT_EQ(store.FindMessage(Peer(0), u"lost"), nullptr);
  EXPECT_EQ(store.IsMessageStored(Peer(0), u"lost"), 0);
  EXPECT_EQ(session->GetLastMessageId(), before.lastMessageId);
  EXPECT_EQ(session->GetLastMessageTime(), before.lastTime);
  const auto& ids = session->GetLoadedIds();
  EXPECT_EQ(ids.back(), kept->GetLocalId());
  EXPECT_EQ(store.FindMessage(Peer(0), u"kept"), kept);
}

// Inside a transaction opened through the store (the drain's), each session's row is written once, before the
// commit, and the table ends in the order the writes one by one would have left it: a written row moves to the
// end, a new chat's row goes in after the rows due before it, and a read state lands on the row as it was.
TEST(MessengerDataWrites, ADrainWritesEachSessionRowOnceInTheOrderOfItsLastSave) {
  StoreEnv env;
  CKeluMessengerData store;
  SessionRowSink sink;
  SignInWritingSessionRows(env, store, sink, 3);
  int seq = 0;
  auto receive = [&](const Hux::CStringW& peer) {
    env.clock.Advance(Hux::TimeDelta::FromSeconds(1));
    CKeluMessage* message = store.NewMessageForSession(peer, nullptr, nullptr);
    ASSERT_NE(message, nullptr);
    message->SetSenderJid(peer);
    message->SetContentType(0);
    message->SetTime(env.clock.Now());
    message->SetMessageId(Hux::CStringW(u"d") + Hux::IntToStringW(++seq));
    ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
  };
  auto table = [&] {
    std::vector<SessionRow> rows;
    EXPECT_TRUE(env.db->ForEachSessionRow([&](SessionRow&& row) { rows.push_back(std::move(row)); }));
    return rows;
  };
  auto ids = [](const std::vector<SessionRow>& rows) {
    std::vector<Hux::CStringW> out;
    for (const auto& row : rows) out.push_back(row.session_id);
    return out;
  };
  store.AddOrUpdateBuddy(Peer(3), Peer(3), {}, {}, {}, 0, 0, {}, {}, 0, 0);
  store.AddOrUpdateBuddy(Peer(4), Peer(4), {}, {}, {}, 0, 0, {}, {}, 0, 0);
  const auto writes = [&] { return env.db->CallCount("UpdateSession") + env.db->CallCount("UpdateSessions"); };
  const int writesBefore = writes();
  const int batchesBefore = env.db->CallCount("UpdateSessions");
  const int addsBefore = env.db->CallCount("AddSession");
  ASSERT_EQ(store.BeginTransaction(), 1);
  // Seeded order 0, 1, 2. One by one: 0 and 1 move to the end, 3 is added after them, 4 is added with no message,
  // 3 and 0 move again.
  receive(Peer(0));
  receive(Peer(1));
  EXPECT_EQ(writes(), writesBefore) << "due until the commit";
  receive(Peer(3));
  ASSERT_NE(store.GetOrCreateSession(Peer(4), nullptr), nullptr);
  receive(Peer(0));
  receive(Peer(0));
  EXPECT_EQ(writes(), writesBefore) << "a new chat's row is due too";
  EXPECT_EQ(store.EndTransaction(), 1);
  // The rows together at the commit, the new chats' among them.
  EXPECT_EQ(writes(), writesBefore + 1);
  EXPECT_EQ(env.db->CallCount("UpdateSessions"), batchesBefore + 1);
  EXPECT_EQ(env.db->CallCount("AddSession"), addsBefore);
  EXPECT_EQ(ids(table()), (std::vector<Hux::CStringW>{Peer(2), Peer(1), Peer(3), Peer(4), Peer(0)}));
  SessionRow quiet;
  quiet.session_id = Peer(4);
  EXPECT_EQ(table()[3], quiet) << "the row a new chat was first given";
  for (const SessionRow& row : table()) {
    if (row.session_id == Peer(4)) continue;
    CKeluChatSession* session = store.FindSession(row.session_id);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Hux::IntToStringW(row.last_message_row_id), session->GetLastMessageId());
    EXPECT_EQ(row.unread_count, session->GetUnreadCount());
  }

  // A read state written inside a drain finds the session's row written first and is not overwritten after.
  ASSERT_EQ(store.BeginTransaction(), 1);
  receive(Peer(1));
  receive(Peer(2));
  CKeluChatSession* one = store.FindSession(Peer(1));
  ASSERT_NE(one, nullptr);
  int32_t unread = -1;
  store.SaveSessionReadState(one, 0xFFFFFFFFu, 0x7FFFFFFFu, &unread);
  EXPECT_EQ(unread, 0);
  EXPECT_EQ(store.EndTransaction(), 1);
  const std::vector<SessionRow> rows = table();
  EXPECT_EQ(ids(rows), (std::vector<Hux::CStringW>{Peer(3), Peer(4), Peer(0), Peer(1), Peer(2)}));
  EXPECT_EQ(rows[3].read_marker, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(rows[3].unread_count, 0);
}

TEST(MessengerDataWrites, WithoutDatabaseMessagesTakeTemporaryIdsInOrder) {
  ResetTemporaryRowIdsForTesting();
  CKeluMessengerData store;
  store.AddOrUpdateBuddy(kOther, kOther, {}, {}, {}, 0, 0, {}, {}, 0, 0);
  for (const char16_t* expected : {u"1073741825", u"1073741826"}) {
    CKeluMessage* message = store.NewMessageForSession(kOther, nullptr, nullptr);
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
    EXPECT_EQ(message->GetLocalId(), expected);
  }
}

// The messages in one state are told session by session in the order of the sessions' ids, and each session's in
// the order of their local ids, however the sessions came.
TEST(MessengerDataWrites, CachedMessagesInAStateComeInTheOrderOfTheirSessionsIds) {
  ResetTemporaryRowIdsForTesting();
  CKeluMessengerData store;
  const std::vector<Hux::CStringW> peers{u"k@chat.test", u"c@chat.test", u"x@chat.test", u"a@chat.test",
                                         u"q@chat.test", u"f@chat.test", u"m@chat.test", u"b@chat.test",
                                         u"t@chat.test", u"h@chat.test", u"o@chat.test", u"e@chat.test"};
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> expected;  // (session, local id)
  for (int round = 0; round < 2; ++round) {
    for (const Hux::CStringW& peer : peers) {
      if (round == 0) store.AddOrUpdateBuddy(peer, peer, {}, {}, {}, 0, 0, {}, {}, 0, 0);
      CKeluMessage* message = store.NewMessageForSession(peer, nullptr, nullptr);
      ASSERT_NE(message, nullptr);
      message->SetState(round == 0 ? kMessageStateSending : kMessageStateSent);
      ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
      if (round == 0) expected.emplace_back(peer, message->GetLocalId());
    }
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> found;
  for (CKeluMessage* message : store.CachedMessagesInState(kMessageStateSending))
    found.emplace_back(message->GetOwnerSessionId(), message->GetLocalId());
  EXPECT_EQ(found, expected);
}

TEST(MessengerDataSettings, DataPathsStayInsideTheAccountFolder) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  CKeluMessengerData store;
  EXPECT_TRUE(store.GetUserDataPath(u"cache", 1).IsEmpty());
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  Hux::CStringW folder = store.GetUserDataFolder(0);
  ASSERT_FALSE(folder.IsEmpty());
  Hux::CStringW path = store.GetUserDataPath(u"cache", 1);
  EXPECT_EQ(path, Hux::CFileName::Join(folder, u"cache"));
  EXPECT_TRUE(Hux::CFileName::IsDirectory(path));
  for (const char16_t* bad : {u"", u"..", u"../escape", u"a/b", u"."})
    EXPECT_TRUE(store.GetUserDataPath(bad, 1).IsEmpty()) << Hux::Utf16ToUtf8(bad);
}

TEST(MessengerDataSettings, AccountValuesWriteOnlyWhatChanged) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  EXPECT_EQ(store.SetAccountValue(0), 1);
  EXPECT_EQ(store.SetMyStatusText(u""), 1);
  EXPECT_EQ(env.db->CallCount("SaveAccountValue") + env.db->CallCount("SaveMyStatusText"), 0);

  int a = 7, b = 8;
  env.db->Fail("LoadValuePair");
  EXPECT_EQ(store.GetValuePair(&a, &b), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  env.db->RestoreAll();
  ASSERT_EQ(store.SetValuePair(1, 2), 1);
  EXPECT_EQ(store.GetValuePair(&a, &b), 1);
  EXPECT_EQ(a * 10 + b, 12);
  EXPECT_EQ(env.db->CallCount("LoadValuePair"), 1);
}

TEST(MessengerDataSettings, GroupWithoutRoomVersionForcesAVersionFetch) {
  StoreEnv env;
  SeedAccount(env.db.get(), kMe, 0);
  CKeluMessengerData store;
  store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  store.SaveMucVersionFetchTime();
  store.AddOrUpdateGroup(u"a@conference.chat.test", kMe, u"A", u"v1", 0, 0);
  EXPECT_FALSE(store.LoadMucVersionFetchTime().is_null());
  store.AddOrUpdateGroup(u"b@conference.chat.test", kMe, u"B", u"", 0, 0);
  EXPECT_TRUE(store.LoadMucVersionFetchTime().is_null());
}

}  // namespace
}  // namespace messenger_data_test
}  // namespace store_test
