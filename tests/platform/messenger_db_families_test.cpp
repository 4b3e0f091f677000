// Behaviour of the operation families beyond plain round trips: pages, lists, read marks, the
// group-member journal and the E2E sub-store.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string_view>

#include "hux/number.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "platform/testing/fake_clock.h"

namespace {

// Each test gets its own empty in-memory store from SetUp, so row ids, lists and counters never
// carry over from one test to the next. The tests write through the store's own calls and read
// back through its loaders, which mostly answer 1 for success even when the result is empty; the
// data comes back through the out parameter.
class MessengerDbFamiliesTest : public testing::Test {
 protected:
  void SetUp() override { db_ = SqliteMessengerDB::OpenInMemory(); }

  // Passes on the result of AddMessage, which is the new row's id when it is not negative. Callers
  // that depend on the row being there assert on that.
  int AddIncoming(const Hux::CStringW& peer, time_t seconds, int64_t server_time, const Hux::CStringW& id) {
    MessageRow m;
    m.peer_jid = peer;
    m.outgoing = 0;
    m.time = Hux::Time::FromTimeT(seconds);
    m.server_time = server_time;
    m.message_id = id;
    return db_->AddMessage(m);
  }
  static std::vector<Hux::CStringW> Ids(const std::vector<MessageRow>& rows) {
    std::vector<Hux::CStringW> ids;
    for (const auto& r : rows) ids.push_back(r.message_id);
    return ids;
  }

  std::unique_ptr<SqliteMessengerDB> db_;
};

TEST_F(MessengerDbFamiliesTest, MessagePagesRunOldestFirstAroundTheAnchor) {
  // Gives messages a to e the times 1000 to 1004, so an anchor can be matched to a letter: 1002 is
  // c.
  for (int i = 0; i < 5; ++i) ASSERT_GE(AddIncoming(u"p", 1000 + i, 0, Hux::CStringW(std::u16string(1, u'a' + i))), 0);
  ASSERT_GE(AddIncoming(u"other", 2000, 0, u"z"), 0);
  std::vector<MessageRow> page;
  // An anchor of 0 with direction 0 sets no upper time limit. The page takes the newest three rows
  // but still lists them oldest first, hence c, d, e and not e, d, c.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 3, 0, 0), 1);
  EXPECT_EQ(Ids(page), (std::vector<Hux::CStringW>{u"c", u"d", u"e"}));
  // The anchor itself is left out: only a (1000) and b (1001) are older than 1002, so the page is
  // shorter than the limit of 3.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 3, 1002, 0), 1);
  EXPECT_EQ(Ids(page), (std::vector<Hux::CStringW>{u"a", u"b"}));
  // Direction 1 turns to newer rows and keeps those nearest the anchor: after 1001 come c and d,
  // while e is cut off by the limit of 2.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 2, 1001, 1), 1);
  EXPECT_EQ(Ids(page), (std::vector<Hux::CStringW>{u"c", u"d"}));
  int32_t total = 0;
  // The count covers one peer, so z, stored under another peer, is not in the 5.
  ASSERT_EQ(db_->ReadMessageCounterB(u"p", &total), 1);
  EXPECT_EQ(total, 5);
}

// Pages follow one another: a page of more rows than are made room for up front, every field of each
// row (texts of odd and even lengths, extension and E2E blobs), then smaller pages in both directions.
TEST_F(MessengerDbFamiliesTest, LargeAndSmallPagesInTurnComeWholeAndInOrder) {
  std::vector<MessageRow> added;
  for (int i = 0; i < 300; ++i) {
    MessageRow m;
    m.peer_jid = u"p";
    m.outgoing = i % 2;
    m.time = Hux::Time::FromTimeT(1000 + i);
    m.message_id = Hux::CStringW(u"id") + Hux::CStringW(std::u16string(1 + i % 5, u'x')) + Hux::IntToStringW(i);
    // Lengths run from 0 to 39 units and start again at 40, so some bodies are empty and the blobs
    // that follow a text in a row start at varying offsets.
    m.body = Hux::CStringW(std::u16string(static_cast<size_t>(i % 40), u'\u00e9'));
    m.sender_name = i % 3 ? Hux::CStringW(u"Ann") : Hux::CStringW();
    m.server_time = 5000 + i;
    if (i % 7 == 0) m.extension_items.push_back(MessageExtensionItem{1, 2, 3, i, u"t", u"u"});
    if (i % 11 == 0) m.e2e_info.key_id = u"key";
    // The assigned row id is kept in the expected copy too, because whole rows are compared below.
    m.row_id = db_->AddMessage(m);
    ASSERT_GE(m.row_id, 0);
    added.push_back(m);
  }
  // Half-open range of the rows as added: expect(11, 14) is rows 11, 12 and 13. Row i has the time
  // 1000 + i, so index order is also time order.
  auto expect = [&](size_t from, size_t to) { return std::vector<MessageRow>(added.begin() + from, added.begin() + to); };
  std::vector<MessageRow> page;
  // The limit is only an upper bound. With the largest int the page ends at the 300 rows there
  // are, so a limit must not be taken as the size to allocate.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, std::numeric_limits<int>::max(), 0, 0), 1);
  EXPECT_EQ(page, expect(0, 300));
  // The same vector is used for each load, so a smaller page must replace the 300 rows left in it
  // and not add to them.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 4, 0, 0), 1);
  EXPECT_EQ(page, expect(296, 300));
  // The anchor 1010 is the time of row 10, which is left out, so the three newer rows start at 11.
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 3, 1000 + 10, 1), 1);
  EXPECT_EQ(page, expect(11, 14));
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 5, 1000 + 2, 0), 1);
  EXPECT_EQ(page, expect(0, 2));
  ASSERT_EQ(db_->LoadMessagePage(u"p", page, 280, 0, 1), 1);  // newer than the start of time
  EXPECT_EQ(page, expect(0, 280));
  // An unknown peer is no error: the call answers 1 and empties the vector, which still held 280
  // rows.
  ASSERT_EQ(db_->LoadMessagePage(u"nobody", page, 5, 0, 0), 1);
  EXPECT_TRUE(page.empty());
}

// A blob inside a page need not be aligned for char16_t: its units read back the same at either address,
// and a last odd byte is no unit.
TEST(MessengerDbTextBytesTest, TextsReadBackFromBytesAtAnyAlignment) {
  const std::u16string text = u"h\u00e9llo \u4e16\u754c and more than fits a short string";
  // The buffer is aligned to 8, so offsets 1 and 3 are certain to be odd addresses and 0 and 2
  // even ones. The text has 42 units, 84 bytes, and fits at each offset.
  alignas(8) char buffer[160] = {};
  for (size_t offset : {0, 1, 2, 3}) {
    std::memcpy(buffer + offset, text.data(), text.size() * 2);
    EXPECT_EQ(WideFromBytes(std::string_view(buffer + offset, text.size() * 2)), text) << offset;
    // Seven bytes are three whole units and one byte over, which is dropped. A single byte
    // therefore gives an empty text.
    EXPECT_EQ(WideFromBytes(std::string_view(buffer + offset, 7)), text.substr(0, 3)) << offset;
    EXPECT_EQ(WideFromBytes(std::string_view(buffer + offset, 1)), u"") << offset;
  }
  // A default string_view has a null data pointer and length 0, so the conversion must cope with
  // null when there is nothing to read.
  EXPECT_EQ(WideFromBytes(std::string_view()), u"");
}

TEST_F(MessengerDbFamiliesTest, ReadMarkerMarksIncomingMessagesAndCountsTheRest) {
  // The session row has to be there first, as the read marker and unread count checked below are
  // loaded from it.
  ASSERT_EQ(db_->AddSession(SessionRow{u"p"}), 1);
  AddIncoming(u"p", 1, 100, u"a");
  AddIncoming(u"p", 2, 200, u"b");
  AddIncoming(u"p", 3, 300, u"c");
  int32_t unread = -1;
  // The marker includes its own server time: messages at 100 and 200 become read and the one at
  // 300 stays, so unread is 1. Starting unread at -1 shows that the call wrote it.
  ASSERT_EQ(db_->SetSessionsReadUpTo(u"p", 200, 1, &unread), 1);
  EXPECT_EQ(unread, 1);
  std::vector<SessionRow> sessions;
  ASSERT_EQ(db_->LoadSessions(sessions), 1);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].read_marker, 200);
  EXPECT_EQ(sessions[0].unread_count, 1);
  // An older marker never moves it back.
  ASSERT_EQ(db_->SetSessionsReadUpTo(u"p", 100, 0, nullptr), 1);
  ASSERT_EQ(db_->LoadSessions(sessions), 1);
  EXPECT_EQ(sessions[0].read_marker, 200);
  // Clearing brings the count to 0 although message c, at 300, is still newer than the marker at
  // 200.
  ASSERT_EQ(db_->ClearSessionUnread(u"p"), 1);
  ASSERT_EQ(db_->ReadMessageCounterA(u"p", &unread), 1);
  EXPECT_EQ(unread, 0);
}

TEST_F(MessengerDbFamiliesTest, IdListsKeepOrderHoldEachIdOnceAndStayApart) {
  // Adding x a second time neither repeats it nor moves it behind y, so the list still starts with
  // x.
  for (const char16_t* id : {u"x", u"y", u"x", u""}) db_->AddToIdSetB(id);
  ASSERT_EQ(db_->AddToIdSetC(u"x"), 1);
  ASSERT_EQ(db_->AddSessionMark(u"m"), 1);
  ASSERT_EQ(db_->AddHiddenSession(u"h"), 1);
  WideList ids;
  ASSERT_EQ(db_->LoadIdSetB(ids), 1);
  EXPECT_EQ(ids, (WideList{u"x", u"y"}));
  ASSERT_EQ(db_->RemoveFromIdSetB(u"x"), 1);
  ASSERT_EQ(db_->LoadIdSetB(ids), 1);
  EXPECT_EQ(ids, WideList{u"y"});
  ASSERT_EQ(db_->ClearIdSetB(), 1);
  ASSERT_EQ(db_->LoadIdSetB(ids), 1);
  EXPECT_TRUE(ids.empty());
  // The list that was just cleared and this one both held x. It is still here, so removing or
  // clearing in one list does not reach into another.
  ASSERT_EQ(db_->LoadIdSetC(ids), 1);
  EXPECT_EQ(ids, WideList{u"x"});
  ASSERT_EQ(db_->LoadSessionMarks(ids), 1);
  EXPECT_EQ(ids, WideList{u"m"});
  ASSERT_EQ(db_->LoadHiddenSessions(ids), 1);
  EXPECT_EQ(ids, WideList{u"h"});

  ASSERT_EQ(db_->SetJidListAMember(u"j", 1), 1);
  ASSERT_EQ(db_->SetJidListAMember(u"k", 1), 1);
  // The second argument sets membership: 1 adds, 0 removes. Removing a jid that was never in the
  // list also answers 1.
  ASSERT_EQ(db_->SetJidListAMember(u"j", 0), 1);
  ASSERT_EQ(db_->SetJidListAMember(u"absent", 0), 1);
  ASSERT_EQ(db_->LoadJidListA(ids), 1);
  EXPECT_EQ(ids, WideList{u"k"});
}

TEST_F(MessengerDbFamiliesTest, GroupFlagWordChangesOnlyBitZero) {
  // A value of 0 still makes an entry: g1 is loaded with the word 0. Setting g2 to 1 twice leaves
  // one entry with the word 1.
  ASSERT_EQ(db_->SetGroupJidListMember(u"g1", 0), 1);
  ASSERT_EQ(db_->SetGroupJidListMember(u"g2", 1), 1);
  ASSERT_EQ(db_->SetGroupJidListMember(u"g2", 1), 1);
  std::map<Hux::CStringW, uint32_t> words;
  ASSERT_EQ(db_->LoadGroupJidList(words), 1);
  EXPECT_EQ(words, (std::map<Hux::CStringW, uint32_t>{{u"g1", 0u}, {u"g2", 1u}}));
  ASSERT_EQ(db_->SetGroupJidListMember(u"g2", 0), 1);
  ASSERT_EQ(db_->LoadGroupJidList(words), 1);
  EXPECT_EQ(words[u"g2"], 0u);
}

TEST_F(MessengerDbFamiliesTest, GroupMemberJournalFoldsAndResets) {
  // The row id of -1 is a placeholder; the id to use in later calls is the one AddBuddyGroup
  // returns.
  int a = db_->AddBuddyGroup(BuddyGroupRow{-1, u"Friends", u"Friends", u"", 0, 0});
  int b = db_->AddBuddyGroup(BuddyGroupRow{-1, u"kl.7", u"Directory", u"", 60, 0});
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(db_->SaveBuddyGroupMember(b, u"x", 0), 1);
  ASSERT_EQ(db_->SaveBuddyGroupMember(b, u"y", 1), 1);
  std::map<int32_t, std::vector<GroupBuddyChange>> changes;
  // Changes are grouped by group id, and each keeps the flag it was saved with. Group a has no
  // changes, so it gets no entry and the map has size 1.
  ASSERT_EQ(db_->LoadGroupBuddyChanges(changes), 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[b], (std::vector<GroupBuddyChange>{{b, u"x", 0}, {b, u"y", 1}}));
  std::vector<BuddyGroupRow> rows;
  ASSERT_EQ(db_->LoadGroupSyncRows(rows), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row_id, b);

  // Adding x, which already has a saved change, does not list it twice, and z goes again with the
  // removal. The members left are just x; y, saved with flag 1, is not among them.
  ASSERT_EQ(db_->AddGroupBuddies(b, {u"x", u"z"}), 1);
  ASSERT_EQ(db_->RemoveGroupBuddies(b, {u"z"}), 1);
  WideList members;
  ASSERT_EQ(db_->LoadBuddyGroupMembersById(b, members), 1);
  EXPECT_EQ(members, WideList{u"x"});
  ASSERT_EQ(db_->BeginGroupBuddySync(), 1);
  EXPECT_EQ(db_->EndGroupBuddySync(), 0);
  // The members go with their group. Loading them by the old id still succeeds and gives an empty
  // list.
  ASSERT_EQ(db_->DeleteBuddyGroup(b), 1);
  ASSERT_EQ(db_->LoadBuddyGroupMembersById(b, members), 1);
  EXPECT_TRUE(members.empty());
}

TEST_F(MessengerDbFamiliesTest, FilePagesFilterByTypeAndRunNewestFirstFromTheAnchor) {
  // Files a to f get the times 1000 to 6000; b, d and f have type 1, the others type 100.
  for (int i = 0; i < 6; ++i) {
    FileInfoRow f;
    f.session_id = u"s";
    f.file_type = i % 2 ? 1 : 100;
    f.file_time = 1000 * (i + 1);
    f.message_file_id = Hux::CStringW(std::u16string(1, u'a' + i));
    ASSERT_EQ(db_->AddFileInfo(f, nullptr), 1);
  }
  std::vector<FileInfoRow> rows;
  // Of the type 1 files, f at 6000 is newer than the anchor 5000 and is left out. What remains
  // comes newest first: d at 4000, then b at 2000.
  ASSERT_EQ(db_->LoadFilesOfSession(rows, u"s", {1}, 5000, 10), 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].message_file_id, u"d");
  EXPECT_EQ(rows[1].message_file_id, u"b");
  // An empty type list does not mean an empty result: three rows come back. An anchor of 0 starts
  // at the newest file, f.
  ASSERT_EQ(db_->LoadFilesOfTypes(rows, {}, 0, 3), 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].message_file_id, u"f");
}

TEST_F(MessengerDbFamiliesTest, SessionKeysArePurgedByAgeAndDeviceUpdatesKeepSecrets) {
  // With a fake clock the key ages below are exact, so they can be set one minute either side of a
  // limit.
  hux_test::ScopedFakeClock clock;
  IMessengerE2EStore* e2e = db_->GetE2EStore();
  ASSERT_NE(e2e, nullptr);
  const Hux::Time now = clock.Now();
  auto key = [&](const char16_t* id, int local, Hux::TimeDelta age) {
    E2ESessionKeyRecord k;
    k.key_id = id;
    k.key = "protected";
    k.local_flag = local;
    k.creation_time = now - age;
    return e2e->SaveSessionKey(k);
  };
  ASSERT_EQ(key(u"own-old", 1, Hux::TimeDelta::FromMinutes(129601)), 1);
  ASSERT_EQ(key(u"own-new", 1, Hux::TimeDelta::FromMinutes(129599)), 1);
  ASSERT_EQ(key(u"peer-old", 0, Hux::TimeDelta::FromMinutes(61)), 1);
  // The first limit, 129600 minutes or 90 days, is for keys with local_flag 1, the second for the
  // others. The key own-old is one minute over and goes, own-new is one minute under and stays,
  // and peer-old goes at 61 minutes. Two keys are removed yet the answer is 1, so it means success
  // and is not a count.
  ASSERT_EQ(e2e->PurgeOldSessionKeys(129600, 60), 1);
  std::vector<E2ESessionKeyRecord> keys;
  ASSERT_EQ(e2e->LoadSessionKeys(keys), 1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key_id, u"own-new");
  ASSERT_EQ(e2e->MarkSessionKeyBound(keys[0].row_id), 1);
  // The key that outlived the purge is no longer loaded once it has been marked bound and this
  // call has run.
  ASSERT_EQ(e2e->ExecWithTwoZeros(0, 0), 1);
  ASSERT_EQ(e2e->LoadSessionKeys(keys), 1);
  EXPECT_TRUE(keys.empty());

  E2EPeerDeviceRecord device{-1, u"u", u"d1", u"serial", u"cert*", u"key*", u"pw*", 0};
  ASSERT_GE(e2e->AddDevice(device), 0);
  EXPECT_EQ(e2e->AddDevice(device), -1) << "one row per user and serial";
  E2EPeerDeviceRecord plain{-1, u"u", u"d2", u"serial", u"clear cert", u"clear key", u"clear pw", 9};
  // The record carries row id -1, so the stored row is matched by user and serial. DeviceId and
  // AddTime take the new values, while certificate, private key and password keep the stored ones.
  ASSERT_EQ(e2e->UpdateDevice(plain, 1), 1);
  E2EPeerDeviceRecord loaded;
  // LoadDevice reads these two fields as its key and fills in the rest of the same record.
  loaded.UserJid = u"u";
  loaded.CertSerial = u"serial";
  ASSERT_EQ(e2e->LoadDevice(loaded), 1);
  EXPECT_EQ(loaded.DeviceId, u"d2");
  EXPECT_EQ(loaded.AddTime, 9);
  EXPECT_EQ(loaded.Certificate, u"cert*");
  EXPECT_EQ(loaded.PrivateKey, u"key*");
  EXPECT_EQ(loaded.KeyPassword, u"pw*");
  ASSERT_EQ(e2e->DeleteDevices(u"u", u""), 1);
  std::map<Hux::CStringW, E2EPeerDeviceRecord> devices;
  // Finding no device answers 0 here, unlike LoadSessionKeys above, which answers 1 with an empty
  // list.
  EXPECT_EQ(e2e->LoadDevices(u"u", devices), 0);
}

}  // namespace

namespace {

TEST(MessengerDbRangesTest, RangesAreKeptPerKeyAndFamily) {
  auto db = SqliteMessengerDB::OpenInMemory();
  SyncRangeRow a, b, f;
  // The range goes in with id -1 and comes back in the last argument with its assigned id, which
  // later updates and deletes need.
  ASSERT_EQ(db->InsertHistoryRange(u"s", SyncRangeRow{-1, 100, 200}, a), 1);
  // The extreme values check that both ends of the 64-bit range are stored and read back
  // unchanged.
  ASSERT_EQ(db->InsertHistoryRange(u"s", SyncRangeRow{-1, INT64_MIN, INT64_MAX}, b), 1);
  ASSERT_EQ(db->InsertFileSyncRange(u"s", SyncRangeRow{-1, 1, 2}, f), 1);
  EXPECT_NE(a.id, -1);
  a.end = 300;
  ASSERT_EQ(db->UpdateHistoryRange(u"s", a), 1);
  EXPECT_EQ(db->UpdateFileSyncRange(u"s", a), 0) << "another family's range";
  std::vector<SyncRangeRow> ranges;
  ASSERT_EQ(db->LoadHistoryRanges(u"s", ranges), 1);
  // Range a is expected with its new end of 300, so this also shows that the update was stored and
  // that the refused one changed nothing here.
  EXPECT_EQ(ranges, (std::vector<SyncRangeRow>{a, b}));
  ASSERT_EQ(db->DeleteHistoryRanges(u"s", {b}), 1);
  ASSERT_EQ(db->LoadHistoryRanges(u"s", ranges), 1);
  EXPECT_EQ(ranges, std::vector<SyncRangeRow>{a});
  // The file range under the same key s is untouched by the history update and delete.
  ASSERT_EQ(db->LoadFileSyncRanges(u"s", ranges), 1);
  EXPECT_EQ(ranges, std::vector<SyncRangeRow>{f});
  ASSERT_EQ(db->LoadFileSyncRanges(u"other", ranges), 1);
  EXPECT_TRUE(ranges.empty());
}

}  // namespace
