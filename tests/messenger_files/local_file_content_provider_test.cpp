/*
 * Runs a provider of cached message files and file-list entries against fakes and an in-memory
 * database, checking what its page queries return and how its caches follow events. Rows come in
 * through the add, update and delete events; the Select queries then choose files at or before an
 * anchor time, with the fake containers supplying share times and end-to-end marks. The fixture's
 * provider starts without a database, so a page that memory cannot fill is answered with 0 until a
 * test binds one. The last test does without the fixture: it sends the same random changes to two
 * providers over shared containers, one using the kept order and one not, and compares their
 * pages.
 */
#include "messenger_files/local_file_content_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "file_content_fixture.h"
#include "file_sync_fakes.h"
#include "messenger_files/file_search_index.h"
#include "messenger_files/kelu_file.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace ns_kelu_messager {
namespace {

// Later than the times of the files that the page queries here look for (at most 10000), so as an
// anchor it cuts nothing off. The message time in the database test, 1'700'000'000'000, lies
// beyond it.
constexpr int64_t kFar = 1'000'000'000;

// Sorts as text, so expected lists must be in string order ("w10" before "w4"). Tests that care
// about newest-first order read the list directly instead.
std::vector<std::string> WebIds(const FileContentList& list) {
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(Utf8(e.webFileId));
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ProviderTest : public ::testing::Test {
 protected:
  // The index is created while the caches are still empty, so files added by a test can reach it
  // only through the provider's events.
  void SetUp() override {
    provider.SetFileInfoContainer(&container);
    provider.SetMessageContainer(&messages);
    provider.CreateIndex();
  }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper; the
  // calling test goes on with the file missing.
  void AddMessageFile(const char16_t* session, const std::string& key, const std::string& web, int64_t time,
                      int32_t type = 100) {
    ASSERT_EQ(provider.OnFileInfoAdded(MessageFileRow(session, Wide(key), Wide(web), time, type)), 1);
  }
  // The default attribute 1 shares a bit with the masks {2, 1} used by the queries. Tests pass 4
  // or 8 for an entry that shares none.
  void AddListFile(const std::string& web, int64_t time, const char16_t* owner, uint64_t attributes = 1) {
    ASSERT_EQ(provider.OnFileShareAdded(ListFileRow(Wide(web), time, owner, attributes)), 1);
  }

  // The provider is given the addresses of both containers. Members are destroyed in reverse
  // order, so keeping it last means the containers outlive it.
  SharedOnlyInfoContainer container;
  FakeMessageContainer messages;
  LocalFileContentProvider provider;
};

TEST_F(ProviderTest, SessionAndGroupQueries) {
  for (int i = 1; i <= 10; ++i) {
    // Odd numbers get type 100 and even ones type 1, which gives the type filter something to
    // separate: its two newest hits are w10 and w8.
    AddMessageFile(u"alice@x", "m" + std::to_string(i), "w" + std::to_string(i), i * 1000, i % 2 ? 100 : 1);
  }
  AddMessageFile(u"alice@x", "m11", "", 500);  // no web file id
  // This marks w9, the second newest of the chat at 9000, so a page from the newest end would show
  // it if the mark were ignored.
  messages.AddE2EMessage(u"alice@x", u"m9");
  for (int i = 1; i <= 3; ++i) AddMessageFile(u"bob@x", "b" + std::to_string(i), "wb" + std::to_string(i), i * 1000);
  AddMessageFile(u"g@conference.x", "gm1", "wg1", 4000);
  AddMessageFile(u"g@conference.x", "gm2", "wg2", 6000);
  // The list entries themselves all have time 100; a group page places them by the share time
  // given here. For g that makes L2 at 9000, wg2 at 6000, L1 at 5000, wg1 at 4000. L3 is shared
  // into another group and must not appear.
  container.Share(u"L1", u"g@conference.x", 5000);
  container.Share(u"L2", u"g@conference.x", 9000);
  container.Share(u"L3", u"h@conference.x", 1000);
  container.Share(u"L4", u"g@conference.x", 3000);
  AddListFile("L1", 100, u"carol@x");
  AddListFile("L2", 100, u"carol@x");
  AddListFile("L3", 100, u"carol@x");
  AddListFile("L4", 100, u"carol@x", 4);  // no attribute bit the query asks for

  // A page from memory holds up to count + 1 files: with count 5 it is w10, w8, w7, w6, w5 and w4,
  // since w9 is skipped. Reaching count is enough for result 1: with count 2 and anchor 1000 the
  // candidates are w1 and the file at 500 without a web id, so only w1 is listed. With count 20
  // there are too few candidates, so the result is 0 and the list stays empty.
  struct Case {
    const char* name;
    const char16_t* id;
    int32_t count;
    int64_t anchor;
    std::set<int32_t> types;
    int result;
    std::vector<std::string> webIds;
  } cases[] = {
      {"count 5 gives count + 1, never the end-to-end file",
       u"alice@x",
       5,
       kFar,
       {},
       1,
       {"w10", "w4", "w5", "w6", "w7", "w8"}},
      {"at or before the anchor", u"alice@x", 3, 4000, {}, 1, {"w1", "w2", "w3", "w4"}},
      {"pictures only", u"alice@x", 1, kFar, {1}, 1, {"w10", "w8"}},
      {"a file without web id counts but is not listed", u"alice@x", 2, 1000, {}, 1, {"w1"}},
      {"not enough in memory and no database", u"alice@x", 20, kFar, {}, 0, {}},
      {"a one-to-one chat never lists file-list entries", u"bob@x", 2, kFar, {}, 1, {"wb1", "wb2", "wb3"}},
      {"a group also lists files shared into it", u"g@conference.x", 2, kFar, {}, 1, {"L1", "L2", "wg2"}},
      {"a group share counts at its share time", u"g@conference.x", 1, 5500, {}, 1, {"L1", "wg1"}},
      {"an empty id", u"", 1, kFar, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSessionQuery query;
    query.id = c.id;
    query.count = c.count;
    query.anchor = c.anchor;
    query.types = c.types;
    query.masks = {2, 1};
    FileContentList result;
    EXPECT_EQ(provider.SelectSessionFiles(query, result), c.result);
    EXPECT_EQ(WebIds(result), c.webIds);
  }
}

TEST_F(ProviderTest, OwnerSharedWithMeAndAllFiles) {
  // In the shared-with-me page, "nobody" at 50 takes the fifth place after bob3, wm1, bob2 and
  // bob1. "hidden-attr" at 60 is newer and would push it out if attribute 8 were accepted. An
  // entry with an empty owner thus counts as shared by someone else.
  for (int i = 1; i <= 7; ++i) AddListFile("own" + std::to_string(i), i * 1000, u"me@example.com");
  for (int i = 1; i <= 3; ++i) AddListFile("bob" + std::to_string(i), i * 1100, u"bob@x");
  AddListFile("nobody", 50, u"");
  AddListFile("hidden-attr", 60, u"bob@x", 8);
  AddMessageFile(u"alice@x", "m1", "wm1", 3300, 1);

  // Unlike a session page, an owner page holds exactly count files: five of the seven, from own7
  // at 7000 down to own3 at 3000.
  FileOwnerQuery owner;
  owner.ownerJid = u"me@example.com";
  owner.count = 5;
  owner.anchor = kFar;
  owner.masks = {2, 1};
  FileContentList owned;
  ASSERT_EQ(provider.SelectOwnerFiles(owner, owned), 1);
  EXPECT_EQ(WebIds(owned), (std::vector<std::string>{"own3", "own4", "own5", "own6", "own7"}));

  FileContentList shared;
  ASSERT_EQ(provider.SelectSharedWithMe({}, u"me@example.com", kFar, 5, shared), 1);
  EXPECT_EQ(WebIds(shared), (std::vector<std::string>{"bob1", "bob2", "bob3", "nobody", "wm1"}));
  shared.clear();
  ASSERT_EQ(provider.SelectSharedWithMe({1}, u"me@example.com", kFar, 1, shared), 1);
  EXPECT_EQ(WebIds(shared), std::vector<std::string>{"wm1"});
  EXPECT_EQ(provider.SelectSharedWithMe({}, u"", kFar, 1, shared), 0);
  // Asking for zero files succeeds even with an empty own id, while the same call for one file
  // gives 0.
  EXPECT_EQ(provider.SelectSharedWithMe({}, u"", kFar, 0, shared), 1);

  // All files: own and shared together, newest first, count of them.
  FileContentList all;
  ASSERT_EQ(provider.SelectAllFiles(all, kFar, 4, 0), 1);
  std::vector<std::string> order;
  for (const auto& e : all) order.push_back(Utf8(e.webFileId));
  EXPECT_EQ(order, (std::vector<std::string>{"own7", "own6", "own5", "own4"}));
  all.clear();
  // Anchor 3400 leaves out own4 at 4000. bob3 and wm1 tie at 3300, where the list entry is
  // expected ahead of the message file, and own3 at 3000 takes the last place.
  ASSERT_EQ(provider.SelectAllFiles(all, 3400, 3, 0), 1);
  order.clear();
  for (const auto& e : all) order.push_back(Utf8(e.webFileId));
  EXPECT_EQ(order, (std::vector<std::string>{"bob3", "wm1", "own3"}));

  // With no containers and no database, a request for files gives 0, but a request for none still
  // gives 1. Only the return values matter here; the list keeps whatever it held.
  LocalFileContentProvider unbound;
  EXPECT_EQ(unbound.SelectAllFiles(all, kFar, 4, 0), 0);
  EXPECT_EQ(unbound.SelectAllFiles(all, kFar, 0, 0), 1);
}

// The candidates are one map of every session's files: a key already held by an earlier session wins.
TEST_F(ProviderTest, AKeyHeldByAnEarlierSessionShadowsTheLaterFile) {
  // Without the shadowing, count 1 would list both wb at 2000 and wb2 at 1500, as a session page
  // may hold count + 1 files. Only wb2 comes back until the file of a@x is deleted, which lets wb
  // reappear without being added again.
  AddMessageFile(u"a@x", "dup", "wa", 1000);
  AddMessageFile(u"b@x", "dup", "wb", 2000);
  AddMessageFile(u"b@x", "k2", "wb2", 1500);
  FileSessionQuery query;
  query.id = u"b@x";
  query.count = 1;
  query.anchor = kFar;
  FileContentList result;
  ASSERT_EQ(provider.SelectSessionFiles(query, result), 1);
  EXPECT_EQ(WebIds(result), std::vector<std::string>{"wb2"});
  ASSERT_EQ(provider.OnFileInfoDeleted(MessageFileRow(u"a@x", u"dup", u"wa", 1000)), 1);
  result.clear();
  ASSERT_EQ(provider.SelectSessionFiles(query, result), 1);
  EXPECT_EQ(WebIds(result), (std::vector<std::string>{"wb", "wb2"}));

  // In a group the file-list entry stands for the message files of its web file id.
  AddMessageFile(u"g@conference.x", "gm", "L9", 8000);
  container.Share(u"L9", u"g@conference.x", 7000);
  AddListFile("L9", 100, u"carol@x");
  query.id = u"g@conference.x";
  result.clear();
  ASSERT_EQ(provider.SelectSessionFiles(query, result), 1);
  // With count 1 there is room for two files, so a size of 1 shows that the message file at 8000
  // was left out rather than cut off by the count.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(result.front().sessionId.IsEmpty());  // the list entry, not the message file
}

TEST_F(ProviderTest, FileEventsKeepCachesAndIndexCurrent) {
  AddMessageFile(u"alice@x", "m1", "w1", 1000);
  // The same session and key a second time is refused with 0 and not treated as an update.
  EXPECT_EQ(provider.OnFileInfoAdded(MessageFileRow(u"alice@x", u"m1", u"w1", 1000)), 0);
  EXPECT_NE(provider.GetIndex()->FindToken(u"name"), -1);

  FileInfoRow renamed = MessageFileRow(u"alice@x", u"m1", u"w1", 1000);
  renamed.file_name = u"holiday.jpg";
  EXPECT_EQ(provider.OnFileInfoUpdated(renamed), 1);
  // m1 is the only file so far, so the old name's token must vanish from the index once the file
  // is renamed. A token left behind would keep matching a name no file has.
  EXPECT_EQ(provider.GetIndex()->FindToken(u"name"), -1);
  EXPECT_NE(provider.GetIndex()->FindToken(u"holiday"), -1);
  EXPECT_EQ(provider.OnFileInfoUpdated(MessageFileRow(u"alice@x", u"nope", u"w", 1)), 0);

  // Share rows: an add of a cached id is ignored, an update replaces the object.
  AddListFile("L1", 100, u"bob@x");
  IKeluFile* before = provider.FindFileByWebId(u"L1");
  EXPECT_EQ(provider.OnFileShareAdded(ListFileRow(u"L1", 999, u"x")), 0);
  EXPECT_EQ(provider.FindFileByWebId(u"L1")->GetFileTime(), 100);
  EXPECT_EQ(provider.OnFileShareUpdated(ListFileRow(u"L1", 200, u"bob@x")), 1);
  EXPECT_EQ(provider.FindFileByWebId(u"L1")->GetFileTime(), 200);
  // Only the addresses are compared. A pointer fetched before an update must not be read
  // afterwards, because the cache now holds another object. The addresses are sure to differ only
  // if the old object still exists while its replacement is created.
  EXPECT_NE(provider.FindFileByWebId(u"L1"), before);
  EXPECT_EQ(provider.OnFileShareUpdated(ListFileRow(u"L9", 200, u"bob@x")), 0);

  // Infos follow the container's events for the list entry and every message file of the id.
  AddMessageFile(u"bob@x", "b1", "L1", 1000);
  container.Share(u"L1", u"s", 5);
  EXPECT_EQ(provider.OnShareInfoSaved(u"L1"), 1);
  EXPECT_NE(provider.FindFileByWebId(u"L1")->GetShareInfo(), nullptr);
  EXPECT_EQ(provider.OnShareInfoRemoved(u"L1"), 1);
  EXPECT_EQ(provider.FindFileByWebId(u"L1")->GetShareInfo(), nullptr);
  EXPECT_EQ(provider.OnDownloadInfoRemoved(u"L1"), 1);
  EXPECT_EQ(provider.FindFileByWebId(u"L1")->GetDownloadInfo(), nullptr);
  EXPECT_EQ(provider.OnDownloadInfoSaved(u"L1"), 1);
  EXPECT_NE(provider.FindFileByWebId(u"L1")->GetDownloadInfo(), nullptr);

  // Deletes: the file leaves the index and an emptied session goes too.
  EXPECT_EQ(provider.OnFileInfoDeleted(renamed), 1);
  EXPECT_EQ(provider.GetIndex()->FindToken(u"holiday"), -1);
  EXPECT_EQ(provider.OnFileInfoDeleted(renamed), 0);
  // The file left is b1 of bob@x, which has the same web file id as the list entry removed next.
  // The lookup by web id can therefore fall back to it.
  EXPECT_EQ(provider.CachedMessageFileCount(), 1u);
  EXPECT_EQ(provider.OnFileListEntryRemoved(u"L1"), 1);
  EXPECT_EQ(provider.FindFileByWebId(u"L1")->GetSessionId(), u"bob@x");  // the message file remains
  EXPECT_EQ(provider.OnFileListEntryRemoved(u"L1"), 0);

  // Clearing empties the caches and the index entries, but the index object stays, since the check
  // below still reads through it.
  provider.Clear();
  EXPECT_EQ(provider.CachedMessageFileCount(), 0u);
  EXPECT_EQ(provider.FindFileByWebId(u"L1"), nullptr);
  EXPECT_TRUE(provider.GetIndex()->GetBody()->entries.empty());
}

TEST_F(ProviderTest, PagesComeFromTheDatabaseWhenMemoryIsShort) {
  auto db = SqliteMessengerDB::OpenInMemory();
  // The provider gets a plain pointer while db keeps ownership, so calls that reach the database
  // must happen while db is alive.
  provider.BindDatabase(db.get());
  for (int i = 1; i <= 8; ++i) {
    FileInfoRow row =
        MessageFileRow(u"alice@x", Wide("m" + std::to_string(i)), Wide("w" + std::to_string(i)), i * 1000);
    row.row_id = -1;
    // The rows go straight into the database and no event tells the provider. Its cache is still
    // empty when the query runs.
    ASSERT_GE(db->AddFileInfo(row, nullptr), 1);
  }
  FileSessionQuery query;
  query.id = u"alice@x";
  query.count = 3;
  query.anchor = kFar;
  FileContentList result;
  ASSERT_EQ(provider.SelectSessionFiles(query, result), 1);
  // One page of count rows came in; all of it is listed.
  EXPECT_EQ(WebIds(result), (std::vector<std::string>{"w6", "w7", "w8"}));
  EXPECT_EQ(provider.CachedMessageFileCount(), 3u);

  // A row without message file id takes it from its message; without a message the batch stops.
  MessageRow message;
  message.peer_jid = u"carol@x";
  message.message_id = u"msg-1";
  message.time = Hux::Time::FromTimeT(1'700'000'000);
  message.outgoing = 1;
  FileInfoRow bare = MessageFileRow(u"carol@x", u"", u"wc", 0);
  bare.row_id = -1;
  int32_t rowId = -1;
  // The file row goes in first because the message needs its row id for attachment_row_id. Both
  // must be stored before the add event, which finds the message through that id.
  ASSERT_EQ(db->AddFileInfo(bare, &rowId), 1);
  message.attachment_row_id = rowId;
  ASSERT_GT(db->AddMessage(message), 0);
  bare.row_id = rowId;
  EXPECT_EQ(provider.OnFileInfoAdded(bare), 1);
  IKeluFile* filled = provider.GetFileByKey(u"carol@x", u"msg-1");
  ASSERT_NE(filled, nullptr);
  // The row's own time of 0 gives way to the message's: 1'700'000'000 seconds become
  // 1'700'000'000'000 milliseconds.
  EXPECT_EQ(filled->GetFileTime(), 1'700'000'000'000);
  FileInfoRow stored;
  ASSERT_EQ(db->LoadFileInfoById(rowId, stored), 1);
  // The id taken from the message is also written back to the database row. The lookup by key
  // after Clear further down depends on that.
  EXPECT_EQ(stored.message_file_id, u"msg-1");

  FileInfoRow orphan = MessageFileRow(u"carol@x", u"", u"wo", 0);
  // No message refers to row id 4242, so there is no key to take and the file must not enter the
  // cache.
  orphan.row_id = 4242;
  EXPECT_EQ(provider.OnFileInfoAdded(orphan), 0);
  EXPECT_EQ(provider.FindFileByWebId(u"wo"), nullptr);

  // Lookups load what memory lacks.
  ASSERT_GE(db->AddFileShareRow(ListFileRow(u"LX", 10, u"bob@x"), nullptr), 1);
  provider.Clear();
  // The Find lookup looks only at memory and gives null here, while the Get lookup below loads the
  // row and leaves it cached. Clear does not unbind the database.
  EXPECT_EQ(provider.FindFileByWebId(u"LX"), nullptr);
  ASSERT_NE(provider.GetFileByWebId(u"LX"), nullptr);
  EXPECT_EQ(provider.CachedListFileCount(), 1u);
  ASSERT_NE(provider.GetFileByKey(u"carol@x", u"msg-1"), nullptr);
  EXPECT_EQ(provider.GetFileByKey(u"carol@x", u"m99"), nullptr);
  EXPECT_EQ(provider.GetFileByKey(u"", u""), nullptr);
}

// The kept newest-first order answers every page as merging and sorting the candidates afresh would,
// while files come and go, change their times and their shares (also without a store event).
TEST(ProviderKeptOrder, PagesEqualAFreshSortThroughChanges) {
  SharedOnlyInfoContainer container;
  FakeMessageContainer messages;
  LocalFileContentProvider kept;
  LocalFileContentProvider fresh;
  // This provider is the reference: it answers without the kept order, so a difference between the
  // two points at how that order is maintained.
  fresh.UseKeptOrder(false);
  for (LocalFileContentProvider* p : {&kept, &fresh}) {
    p->SetFileInfoContainer(&container);
    p->SetMessageContainer(&messages);
  }
  const char16_t* sessions[] = {u"a@x", u"b@x", u"g@conference.x", u"h@conference.x"};
  const char16_t* owners[] = {u"me@example.com", u"bob@x", u""};
  // A fixed seed lets a failing step be repeated with the same build. Another compiler may
  // evaluate several pick calls within one argument list in a different order and so run other
  // steps.
  std::mt19937 random(52);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Rows are built outside the lambda passed in, because a pick inside it would give the two
  // providers different data. ASSERT_EQ leaves only this lambda, which is why the main loop checks
  // for failures itself.
  auto both = [&](auto apply) {
    const int a = apply(kept);
    const int b = apply(fresh);
    ASSERT_EQ(a, b);
  };
  auto expectSamePages = [&](int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // File and share times run from 1 to 100, so an anchor of 60 to 99 can cut through the
    // candidates. One step in three uses such an anchor; the others see all times.
    const int64_t anchor = pick(3) == 0 ? 60 + pick(40) : kFar;
    const int32_t count = 1 + pick(6);
    const std::set<int32_t> types = pick(3) == 0 ? std::set<int32_t>{1} : std::set<int32_t>{};
    auto same = [&](auto query) {
      FileContentList a;
      FileContentList b;
      EXPECT_EQ(query(kept, a), query(fresh, b));
      std::vector<std::string> ia;
      std::vector<std::string> ib;
      // The session id tells a list entry from a message file with the same web id: "L5/" is the
      // entry, "L5/b@x" the message file. The lists are not sorted, so order is compared too.
      for (const auto& e : a) ia.push_back(Utf8(e.webFileId) + "/" + Utf8(e.sessionId));
      for (const auto& e : b) ib.push_back(Utf8(e.webFileId) + "/" + Utf8(e.sessionId));
      EXPECT_EQ(ia, ib);
    };
    for (const char16_t* id : sessions) {
      same([&](LocalFileContentProvider& p, FileContentList& out) {
        FileSessionQuery query;
        query.id = id;
        query.count = count;
        query.anchor = anchor;
        query.types = types;
        query.masks = {2, 1};
        return p.SelectSessionFiles(query, out);
      });
    }
    same([&](LocalFileContentProvider& p, FileContentList& out) {
      FileOwnerQuery query;
      query.ownerJid = u"me@example.com";
      query.count = count;
      query.anchor = anchor;
      query.types = types;
      query.masks = {2, 1};
      return p.SelectOwnerFiles(query, out);
    });
    same([&](LocalFileContentProvider& p, FileContentList& out) {
      return p.SelectSharedWithMe(types, u"me@example.com", anchor, count, out);
    });
    same([&](LocalFileContentProvider& p, FileContentList& out) {
      return p.SelectAllFiles(out, anchor, count, types.empty() ? 0 : 1);
    });
  };
  for (int step = 0; step < 600; ++step) {
    const int n = pick(40);
    // Web file ids L0..L39 are both list keys and, for some message files, their web file ids.
    const Hux::CStringW web = Wide("L" + std::to_string(n));
    const Hux::CStringW key = Wide("m" + std::to_string(n));
    // A key always goes with the same session (m5 with b@x, as 5 % 4 is 1), so keys held by two
    // sessions do not occur here.
    const Hux::CStringW session = sessions[n % 4];
    switch (pick(9)) {
      case 0:
      case 1: {
        FileInfoRow row = MessageFileRow(session, key, pick(2) ? web : Wide("w" + std::to_string(n)), 1 + pick(100),
                                         pick(2) ? 1 : 100);
        row.row_id = n;
        both([&](LocalFileContentProvider& p) { return p.OnFileInfoAdded(row); });
        // The mark is set after the add and neither provider is told, so the pages must agree
        // without an event for it.
        if (pick(8) == 0) messages.AddE2EMessage(session, key);
        break;
      }
      case 2: {
        // An update always sets a "w" web id, so a file added under an "L" id stops sharing it
        // with the list entry.
        FileInfoRow row = MessageFileRow(session, key, Wide("w" + std::to_string(n)), 1 + pick(100));
        row.row_id = n;
        both([&](LocalFileContentProvider& p) { return p.OnFileInfoUpdated(row); });
        break;
      }
      case 3:
        both([&](LocalFileContentProvider& p) { return p.OnFileInfoDeleted(MessageFileRow(session, key, web, 0)); });
        break;
      case 4:
      case 5: {
        const FileShareRow row = ListFileRow(web, 1 + pick(100), owners[pick(3)], pick(4) ? 1 : 4);
        const bool add = pick(2);
        both([&](LocalFileContentProvider& p) { return add ? p.OnFileShareAdded(row) : p.OnFileShareUpdated(row); });
        break;
      }
      case 6:
        both([&](LocalFileContentProvider& p) { return p.OnFileListEntryRemoved(web); });
        break;
      case 7:
        // A share into a chat; the store tells of it only sometimes.
        container.Share(web, sessions[pick(4)], 1 + pick(100));
        if (pick(2)) both([&](LocalFileContentProvider& p) { return p.OnShareInfoSaved(web); });
        break;
      case 8: {
        // A share withdrawn without any event, or the whole info removed with one.
        IKeluFileShareInfo* info = container.GetFileShareInfo(web, 1024);
        // Actions are counted before one is picked, since pick(0) would divide by zero. Removing
        // one changes the container both providers read, and the kept order has to notice that by
        // itself.
        if (info && info->GetActionCount() && pick(2)) {
          info->RemoveAction(info->GetActionAt(static_cast<uint64_t>(pick(static_cast<int>(info->GetActionCount())))));
        } else {
          both([&](LocalFileContentProvider& p) { return p.OnShareInfoRemoved(web); });
        }
        break;
      }
    }
    expectSamePages(step);
    // Stops at the first difference, as later steps would build on state that already differs and
    // bury the step that caused it.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace ns_kelu_messager
