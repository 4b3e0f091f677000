// Every row family written with non-default values reads back equal.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <set>
#include <string>

#include "hux/string_convert.h"
#include "messenger_db_test_util.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

using msgdb_test::B;
using msgdb_test::T;
using msgdb_test::ValueCase;

// Writes rows into an in-memory SQLite database, reads them back through the load and streaming
// calls, and compares them as whole rows. The parameterised tests run once per ValueCase, which
// supplies hard texts and extreme integers; T and B add a different last character per field, so
// two swapped columns compare unequal. Where the database assigns a row id, the test copies it
// into the expected row before comparing. The plain tests after them open their own database and
// use fixed texts to check ordering: runs of group members, the newest message of a session, and
// members per contact group.
class MessengerDbRowsTest : public testing::TestWithParam<ValueCase> {
 protected:
  // Each test instance gets its own empty database, which is why the tests can expect exactly one
  // row after one add. A fatal failure here keeps the test body from running on a database that
  // did not open.
  void SetUp() override {
    db_ = SqliteMessengerDB::OpenInMemory();
    ASSERT_TRUE(db_->IsOpen());
  }
  const ValueCase& C() const { return GetParam(); }
  // What a row-by-row read hands over, in order.
  template <typename Row>
  std::vector<Row> Streamed(int (IMessengerDB::*read)(const std::function<void(Row&&)>&)) {
    std::vector<Row> rows;
    // EXPECT is needed because ASSERT returns without a value and this function returns the rows.
    // The dereference comes first because unique_ptr has no operator for calling through a member
    // pointer.
    EXPECT_EQ(((*db_).*read)([&rows](Row&& row) { rows.push_back(std::move(row)); }), 1);
    return rows;
  }
  std::unique_ptr<SqliteMessengerDB> db_;
};

// Fills the text fields through one list of pointers, so each gets the next mark without numbering
// by hand: jid ends in 'A' (k = 0) and phone in 'T' (k = 19). A field added to the list shifts the
// marks after it, which is harmless as long as no mark repeats.
BuddyRow MakeBuddy(const ValueCase& c) {
  BuddyRow r;
  Hux::CStringW* texts[] = {&r.jid,
                            &r.email,
                            &r.first_name,
                            &r.last_name,
                            &r.screen_name,
                            &r.local_avatar_path,
                            &r.avatar_url,
                            &r.local_large_avatar_path,
                            &r.large_avatar_url,
                            &r.desktop_client_id,
                            &r.phone_client_id,
                            &r.tablet_client_id,
                            &r.profile_text9,
                            &r.device_list_version,
                            &r.extra_text1,
                            &r.extra_text2,
                            &r.extra_text3,
                            &r.extra_text4,
                            &r.profile_text8,
                            &r.phone};
  int k = 0;
  for (auto* t : texts) *t = T(c, k++);
  r.contact_type = c.i32;
  r.second_state = c.i64;
  // XOR with a small constant makes a neighbour value that cannot overflow, where adding 1 to
  // INT64_MAX would. With i64 = 77 the four 64-bit fields hold 77, 76, 78 and 73, so a mix-up
  // among them shows.
  r.vcard_time = c.i64 ^ 1;
  r.vcard_state = c.i32 ^ 2;
  // All 32 bits are set, so a column or conversion that keeps fewer bits reads back unequal.
  r.mode_bits = 0xFFFFFFFFu;
  r.device_list_sync_time = c.i64 ^ 3;
  r.stored_value = c.i64 ^ 4;
  return r;
}

TEST_P(MessengerDbRowsTest, BuddyRoundTrip) {
  BuddyRow row = MakeBuddy(C());
  ASSERT_EQ(db_->AddBuddy(row), 1);
  std::vector<BuddyRow> out;
  // The returned 1 is a status and not a row count: the load further down also returns 1 when it
  // yields two rows.
  ASSERT_EQ(db_->LoadBuddies(out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], row);

  // Mark 30 lies outside the 0 to 19 that MakeBuddy uses, so the new email differs from every text
  // already in the row. Setting contact_type to 0 is a real change too, since no ValueCase has an
  // i32 of 0.
  row.email = T(C(), 30);
  row.contact_type = 0;
  ASSERT_EQ(db_->UpdateBuddy(row), 1);
  // The vector still holds the row from the first load. A size of 1 afterwards shows that loading
  // replaces the contents instead of appending to them.
  ASSERT_EQ(db_->LoadBuddies(out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], row);
  EXPECT_EQ(Streamed<BuddyRow>(&IMessengerDB::ForEachBuddyRow), out);

  // A second contact: the jids and first names alone come in the rows' order, each pair from its own row.
  BuddyRow second = MakeBuddy(C());
  // The jid has to differ from the first contact's for this to become a second row; the other
  // fields may repeat.
  second.jid = T(C(), 31) + u"2";
  second.first_name = T(C(), 32) + u"2";
  ASSERT_EQ(db_->AddBuddy(second), 1);
  ASSERT_EQ(db_->LoadBuddies(out), 1);
  ASSERT_EQ(out.size(), 2u);
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> names, expected;
  // The expected pairs are built from the loaded rows, so the test does not fix which contact
  // comes first, only that both reads agree on the order.
  for (const BuddyRow& r : out) expected.emplace_back(r.jid, r.first_name);
  EXPECT_EQ(db_->ForEachBuddyName(
                [&](const Hux::CStringW& jid, const Hux::CStringW& first) { names.emplace_back(jid, first); }),
            1);
  EXPECT_EQ(names, expected);
}

TEST_P(MessengerDbRowsTest, GroupAndMembersRoundTrip) {
  GroupRow row{T(C(), 0), T(C(), 1), T(C(), 2), T(C(), 3), C().i32, {T(C(), 4), T(C(), 5)}};
  ASSERT_EQ(db_->AddGroup(row), 1);
  ASSERT_EQ(db_->SaveGroupMembers(row.jid, {T(C(), 6), T(C(), 7)}), 1);
  ASSERT_EQ(db_->AddGroupMember(row.jid, T(C(), 8)), 1);
  ASSERT_EQ(db_->RemoveGroupMember(row.jid, T(C(), 6)), 1);
  std::vector<GroupRow> groups;
  ASSERT_EQ(db_->LoadGroups(groups), 1);
  ASSERT_EQ(groups.size(), 1u);
  // The row still equals what was written after the membership changed, so its own list (marks E
  // and F) is kept apart from the members saved under the same jid.
  EXPECT_EQ(groups[0], row);
  WideList members;
  ASSERT_EQ(db_->LoadGroupMembers(row.jid, members), 1);
  EXPECT_EQ(members, (WideList{T(C(), 7), T(C(), 8)}));
  WideList streamed;
  // A group's members may arrive in more than one run, so the callback appends. The joined runs
  // must equal the list from LoadGroupMembers, order included.
  ASSERT_EQ(db_->ForEachGroupMemberRun([&](const Hux::CStringW& jid, WideList&& run) {
    EXPECT_EQ(jid, row.jid);
    streamed.insert(streamed.end(), run.begin(), run.end());
  }),
            1);
  EXPECT_EQ(streamed, members);
}

TEST_P(MessengerDbRowsTest, BuddyGroupRoundTrip) {
  BuddyGroupRow row{-1, T(C(), 0), T(C(), 1), T(C(), 2), C().i32, 0xFFFFFFFFu};
  // The add returns the new row's id, and a negative result means failure. The -1 in the row is
  // only a placeholder, replaced by the id before the comparison.
  int id = db_->AddBuddyGroup(row);
  ASSERT_GE(id, 0);
  row.row_id = id;
  ASSERT_EQ(db_->AddBuddyToGroupRow(id, T(C(), 3)), 1);
  std::vector<BuddyGroupRow> out;
  ASSERT_EQ(db_->LoadBuddyGroups(out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], row);
  WideList members;
  ASSERT_EQ(db_->LoadBuddyGroupMembersById(id, members), 1);
  EXPECT_EQ(members, WideList{T(C(), 3)});
}

TEST_P(MessengerDbRowsTest, SessionRoundTrip) {
  // The fixed 1 and -1 sit between fields that vary with the case, and the last field is the third
  // XOR 5, so the two 64-bit values are never equal.
  SessionRow row{T(C(), 0), 1, C().i64, -1, C().i32, C().i64 ^ 5};
  ASSERT_EQ(db_->AddSession(row), 1);
  std::vector<SessionRow> out;
  ASSERT_EQ(db_->LoadSessions(out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], row);
  EXPECT_EQ(Streamed<SessionRow>(&IMessengerDB::ForEachSessionRow), out);
}

// Builds a message whose texts carry marks 0 to 13, one per field, nested ones included. Later
// steps rely on marks from 14 up being free when they need a text that no field holds.
MessageRow MakeMessage(const ValueCase& c) {
  MessageRow r;
  r.time = Hux::Time::FromInternalValue(c.i64);
  r.sender_name = T(c, 0);
  r.peer_jid = T(c, 1);
  r.group_id = T(c, 2);
  r.outgoing = 0;
  r.message_type = c.i32;
  r.body = T(c, 3);
  r.state = c.i32 ^ 1;
  r.attachment_row_id = c.i32 ^ 2;
  r.read = 1;
  r.message_id = T(c, 4);
  r.server_time_text = T(c, 5);
  r.mention_list = T(c, 6);
  r.sender_resource = T(c, 7);
  r.flags = 0xFFFFFFFFu;
  r.server_time = c.i64 ^ 3;
  r.update_time = c.i64 ^ 4;
  // Two items check that the list keeps its order and length. The first carries both 32-bit
  // limits, and the second ends in an empty text, which has to come back as empty.
  r.extension_items = {{c.i32, INT32_MIN, INT32_MAX, -1, T(c, 8), T(c, 9)}, {1, 2, 3, 4, T(c, 10), {}}};
  r.e2e_info.key_id = T(c, 11);
  for (int i = 0; i < 7; ++i) r.e2e_info.texts[i] = B(c, i);
  r.xmpp_value = c.i64 ^ 5;
  r.giphy_id = T(c, 12);
  r.archive_id = T(c, 13);
  return r;
}

TEST_P(MessengerDbRowsTest, MessageRoundTrip) {
  MessageRow row = MakeMessage(C());
  int id = db_->AddMessage(row);
  ASSERT_GE(id, 0);
  row.row_id = id;
  MessageRow out;
  // The same stored row is fetched by row id, by message id and by archive id, each within the
  // chat that SessionKey() names. All three must give the full row, not just the columns used for
  // the lookup.
  ASSERT_EQ(db_->LoadMessageByRowId(row.SessionKey(), id, out), 1);
  EXPECT_EQ(out, row);
  MessageRow by_id;
  ASSERT_EQ(db_->LoadMessage(row.SessionKey(), row.message_id, by_id), 1);
  EXPECT_EQ(by_id, row);
  MessageRow by_archive_id;
  ASSERT_EQ(db_->LoadMessageByArchiveId(row.SessionKey(), row.archive_id, by_archive_id), 1);
  EXPECT_EQ(by_archive_id, row);
  // Mark 14 belongs to no stored field, so this is the not-found answer: 0, as opposed to 1 for a
  // hit.
  EXPECT_EQ(db_->LoadMessageByArchiveId(row.SessionKey(), T(C(), 14), by_archive_id), 0);
  // One message id once per chat: a second copy is refused; another chat may hold the same id.
  MessageRow copy = row;
  copy.row_id = -1;
  EXPECT_EQ(db_->AddMessage(copy), -1);
  // Changing the group id alone is enough to move the copy to another chat, because the session
  // key follows the group when one is set.
  copy.group_id = T(C(), 15);
  EXPECT_GE(db_->AddMessage(copy), 0);

  row.body = T(C(), 20);
  // Emptying the list and the e2e_info block checks that an update also removes old contents. An
  // update that wrote only non-empty parts would leave the earlier items behind and fail the
  // comparison below.
  row.extension_items.clear();
  row.e2e_info = MessageE2EInfo();
  int32_t changed = 0;
  ASSERT_EQ(db_->UpdateMessage(row, 0, &changed), 1);
  // Exactly one row counts as changed, although the copy in the other chat carries the same
  // message id.
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(db_->LoadMessageByRowId(row.SessionKey(), id, out), 1);
  EXPECT_EQ(out, row);
}

TEST_P(MessengerDbRowsTest, SubscribeRequestRoundTrip) {
  // Flipping the lowest bit of i32 keeps the second 32-bit value different from the first: 7
  // becomes 6, and INT32_MIN becomes INT32_MIN + 1.
  SubscribeRequestRow row{-1, T(C(), 0), T(C(), 1), C().i32, Hux::Time::FromInternalValue(C().i64), C().i32 ^ 1, 1};
  int id = db_->AddSubscribeRequest(row);
  ASSERT_GE(id, 0);
  row.row_id = id;
  std::vector<SubscribeRequestRow> out;
  ASSERT_EQ(db_->LoadSubscribeRequests(out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], row);
}

FileInfoRow MakeFileInfo(const ValueCase& c) {
  FileInfoRow r;
  r.file_name = T(c, 0);
  r.file_type = 1;
  r.file_id = T(c, 1);
  r.local_path = T(c, 2);
  r.media_value_a = c.i32;
  r.file_size = c.i32 ^ 1;
  r.preview_path = T(c, 3);
  r.preview_downloaded = 1;
  r.downloaded = 1;
  r.session_id = T(c, 4);
  r.media_value_b = c.i32 ^ 2;
  r.transfer_state = c.i32 ^ 3;
  r.transferred_size = c.i32 ^ 4;
  // INT64_MAX is never written to this field: the non_bmp case stores 9223372036854775806 instead.
  // The other cases keep their value, INT64_MIN included.
  r.file_time = c.i64 == INT64_MAX ? INT64_MAX - 1 : c.i64;
  r.message_file_id = T(c, 5);
  r.web_file_id = T(c, 6);
  r.own_flag = 1;
  r.owner_jid = T(c, 7);
  return r;
}

TEST_P(MessengerDbRowsTest, FileRowsRoundTrip) {
  FileInfoRow info = MakeFileInfo(C());
  int32_t id = -1;
  // Here the return value is only a status and the new id arrives through the pointer, unlike
  // AddMessage, which returns the id itself.
  ASSERT_EQ(db_->AddFileInfo(info, &id), 1);
  info.row_id = id;
  FileInfoRow info_out;
  ASSERT_EQ(db_->LoadFileInfoById(id, info_out), 1);
  EXPECT_EQ(info_out, info);

  FileDownloadRow download{-1, T(C(), 10), T(C(), 11), 1, 1, C().i32, C().i32 ^ 1, T(C(), 12)};
  // The id is written straight into the expected row, so the row can be compared without a
  // separate copy step.
  ASSERT_EQ(db_->AddFileDownloadRow(download, &download.row_id), 1);
  FileDownloadRow download_out;
  ASSERT_EQ(db_->LoadFileDownloadInfo(download.web_file_id, download_out), 1);
  EXPECT_EQ(download_out, download);

  // The last two values lie above INT64_MAX, while SQLite integers are signed 64-bit. They come
  // back equal only if the conversion keeps the bit pattern in both directions.
  FileShareRow share{-1, T(C(), 13), T(C(), 14), T(C(), 15), C().i32, 1, C().i64, T(C(), 16), UINT64_MAX, 1ull << 63};
  ASSERT_EQ(db_->AddFileShareRow(share, &share.row_id), 1);
  std::vector<FileShareRow> shares;
  ASSERT_EQ(db_->LoadFileInfoByWebId(shares, share.web_file_id, 0, 10), 1);
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0], share);

  // As with file_time, INT64_MAX is kept out of this field; the non_bmp case stores 5 in its
  // place.
  FileShareActionRow action{-1, T(C(), 17), T(C(), 18), C().i64 == INT64_MAX ? 5 : C().i64, T(C(), 19)};
  ASSERT_EQ(db_->AddFileShareAction(action, &action.row_id), 1);
  std::vector<FileShareActionRow> actions;
  ASSERT_EQ(db_->LoadFileShareInfo(actions, action.web_file_id, 0, 1024), 1);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], action);
}

TEST_P(MessengerDbRowsTest, SyncRowsRoundTrip) {
  PSItemRow item{-1, T(C(), 0), T(C(), 1), T(C(), 2), T(C(), 3), T(C(), 4)};
  PSItemRow stored;
  // The add hands back the stored row through its second argument. Only the id is taken from it,
  // so comparing it with the item still checks every other field.
  ASSERT_EQ(db_->AddPSItem(item, stored), 1);
  item.row_id = stored.row_id;
  EXPECT_EQ(stored, item);
  std::vector<PSItemRow> items;
  ASSERT_EQ(db_->LoadPSItems(item.name_space, item.element, item.key, items), 1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], item);

  LinkMetaInfoRow link;
  Hux::CStringW* link_texts[] = {&link.link,
                                 &link.site_name,
                                 &link.title,
                                 &link.type,
                                 &link.description,
                                 &link.image_url,
                                 &link.video_url,
                                 &link.favicon_url,
                                 &link.image_local_path,
                                 &link.second_local_path,
                                 &link.favicon_local_path};
  // Starting at 5 gives the eleven link texts the marks F to P, in the order of the pointer list.
  int k = 5;
  for (auto* t : link_texts) *t = T(C(), k++);
  ASSERT_EQ(db_->AddLinkMetaInfo(link, &link.row_id), 1);
  std::vector<LinkMetaInfoRow> links;
  ASSERT_EQ(db_->LoadLinkMetaInfos(links), 1);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], link);

  GiphyInfoRow gif{T(C(), 0),   T(C(), 1), T(C(), 2),   T(C(), 3), C().i64,  T(C(), 4),
                   C().i64 ^ 1, T(C(), 5), C().i64 ^ 2, T(C(), 6), T(C(), 7)};
  ASSERT_EQ(db_->AddGiphyInfo(gif), 1);
  std::vector<GiphyInfoRow> gifs;
  ASSERT_EQ(db_->LoadGiphyInfos(gifs), 1);
  ASSERT_EQ(gifs.size(), 1u);
  EXPECT_EQ(gifs[0], gif);

  // The five numbers are one value XORed with 0 to 4. For 77 they are 77, 76, 79, 78 and 73, so
  // any two swapped columns differ.
  CallHistoryRow call;
  call.kind = C().i64;
  call.type = C().i64 ^ 1;
  for (int i = 0; i < 8; ++i) call.texts[i] = T(C(), i);
  call.first_value = C().i64 ^ 2;
  call.status = C().i64 ^ 3;
  call.second_value = C().i64 ^ 4;
  CallHistoryRow call_stored;
  ASSERT_EQ(db_->AddCallHistory(call, call_stored), 1);
  call.row_id = call_stored.row_id;
  std::vector<CallHistoryRow> calls;
  ASSERT_EQ(db_->LoadCallHistory(calls), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], call);

  MarkUnreadRow mark{-1, T(C(), 0), T(C(), 1), C().i64};
  MarkUnreadRow mark_stored;
  ASSERT_EQ(db_->AddMarkUnreadRecord(mark, mark_stored), 1);
  mark.row_id = mark_stored.row_id;
  std::vector<MarkUnreadRow> marks;
  ASSERT_EQ(db_->LoadMarkUnreadRecords(marks), 1);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0], mark);
}

TEST_P(MessengerDbRowsTest, E2ERowsRoundTrip) {
  // The store is reached through the database and held as a plain pointer that the test never
  // deletes; it is used only while db_ is alive.
  IMessengerE2EStore* e2e = db_->GetE2EStore();
  ASSERT_NE(e2e, nullptr);
  E2EPeerDeviceRecord device{-1, T(C(), 0), T(C(), 1), T(C(), 2), T(C(), 3), T(C(), 4), T(C(), 5), C().i64};
  device.Id = e2e->AddDevice(device);
  ASSERT_GE(device.Id, 0);
  std::map<Hux::CStringW, E2EPeerDeviceRecord> devices;
  ASSERT_EQ(e2e->LoadDevices(device.UserJid, devices), 1);
  ASSERT_EQ(devices.size(), 1u);
  // The map is keyed by certificate serial. If the row were filed under another key, operator[]
  // would insert a default record and the comparison would fail.
  EXPECT_EQ(devices[device.CertSerial], device);

  E2ESessionKeyRecord key{-1, T(C(), 6), T(C(), 7),  T(C(), 8), B(C(), 0), Hux::Time::FromInternalValue(C().i64),
                          1,  T(C(), 9), T(C(), 10), 0};
  ASSERT_EQ(e2e->SaveSessionKey(key), 1);
  std::vector<E2ESessionKeyRecord> keys;
  ASSERT_EQ(e2e->LoadSessionKeys(keys), 1);
  ASSERT_EQ(keys.size(), 1u);
  // SaveSessionKey returns a status but no id, so the id is taken from the loaded record. The
  // comparison therefore covers every field except the row id.
  key.row_id = keys[0].row_id;
  EXPECT_EQ(keys[0], key);

  WideStringQuad record{T(C(), 11), T(C(), 12), T(C(), 13), T(C(), 14)};
  ASSERT_EQ(e2e->SaveKeyRecord(record), 1);
  // The third text is left empty and the other three select the record. Loading must fill in the
  // gap and leave the selecting texts as they were.
  WideStringQuad query{record.s1, record.s2, {}, record.s4};
  ASSERT_EQ(e2e->LoadKeyRecord(query), 1);
  EXPECT_EQ(query, record);
}

// Members are read in one pass in stored order; a run ends wherever the group changes, also between
// jids of equal length or where one jid is the start of another.
TEST(MessengerDbGroupMemberRuns, FollowStoredOrderAcrossGroups) {
  auto db = SqliteMessengerDB::OpenInMemory();
  // With no members the read still succeeds and the callback is not called at all, not even with
  // an empty run.
  ASSERT_EQ(db->ForEachGroupMemberRun([](const Hux::CStringW&, WideList&&) { ADD_FAILURE(); }), 1);
  ASSERT_EQ(db->SaveGroupMembers(u"ga", {u"a1", u"a2"}), 1);
  ASSERT_EQ(db->SaveGroupMembers(u"gb", {u"b1"}), 1);
  ASSERT_EQ(db->AddGroupMember(u"gbb", u"c1"), 1);
  // Returning to "ga" after other groups starts a second run for it, so a caller that collects by
  // jid must add to what it has and not overwrite it.
  ASSERT_EQ(db->AddGroupMember(u"ga", u"a3"), 1);
  ASSERT_EQ(db->AddGroupMember(u"ga", u"a4"), 1);
  std::vector<std::u16string> runs;
  ASSERT_EQ(db->ForEachGroupMemberRun([&runs](const Hux::CStringW& jid, WideList&& members) {
    std::u16string run = jid.str() + u":";
    for (const auto& m : members) run += m.str() + u",";
    runs.push_back(run);
  }),
            1);
  EXPECT_EQ(runs, (std::vector<std::u16string>{u"ga:a1,a2,", u"gb:b1,", u"gbb:c1,", u"ga:a3,a4,"}));
}

// A session's newest message as a page of one finds it (by time, then by row id for messages of the same time),
// among the rows up to a given id: what was added after a noted highest id is passed over, also when it is the
// newest; a deleted newest gives way to the one before it.
TEST(MessengerDbNewestPosition, IsTheSessionsNewestByTimeThenRowIdUpToAGivenRow) {
  auto db = SqliteMessengerDB::OpenInMemory();
  int64_t highest = -1;
  ASSERT_EQ(db->ReadHighestMessageId(&highest), 1);
  // An empty message table reports 0, replacing the -1 set beforehand.
  EXPECT_EQ(highest, 0);
  std::map<std::u16string, int> ids;
  // Adds one message and files its id under the archive id for later checks. The message id is
  // derived from the archive id, so no two messages in a chat clash. ASSERT works here because the
  // lambda returns nothing; a failure leaves only the lambda, not the whole test.
  auto add = [&db, &ids](const char16_t* peer, const char16_t* group, int64_t seconds, const char16_t* archiveId,
                         int64_t serverTime) {
    MessageRow m;
    m.peer_jid = peer;
    m.group_id = group;
    m.time = Hux::Time::FromTimeT(seconds);
    m.archive_id = archiveId;
    m.server_time = serverTime;
    m.message_id = Hux::CStringW(u"m-") + archiveId;
    ids[archiveId] = db->AddMessage(m);
    ASSERT_GT(ids[archiveId], 0);
  };
  // The newer message is added first, so it has the lower row id. Picking by row id alone would
  // wrongly give ann-old.
  add(u"ann", u"", 200, u"ann-new", 0);
  add(u"ann", u"", 100, u"ann-old", 7);
  add(u"bob", u"", 300, u"bob-first", 1);
  add(u"bob", u"", 300, u"bob-second", 2);  // same time: the later row is the newer
  // With a group set, the session is the group and not the peer, so this row is found under
  // "room".
  add(u"cy", u"room", 50, u"room-only", 3);
  ASSERT_EQ(db->ReadHighestMessageId(&highest), 1);
  EXPECT_EQ(highest, ids[u"room-only"]);
  // Added after the highest was noted: newer by time, or of the same time and so after by row id.
  add(u"ann", u"", 900, u"ann-later", 8);
  add(u"bob", u"", 300, u"bob-later", 9);
  add(u"dee", u"", 400, u"dee-later", 5);
  // Packs the result into one text, as in "ann:ann-new@0/200": session, archive id, server time,
  // then message time in seconds. A result of 0 becomes "none".
  auto newest = [&db](const char16_t* session, int64_t upTo) -> std::u16string {
    MessagePositionRow row;
    if (!db->LoadNewestMessagePosition(session, upTo, row)) return u"none";
    return row.session_id.str() + u":" + row.archive_id.str() + u"@" +
           Hux::Utf8ToUtf16(std::to_string(row.server_time)) + u"/" +
           Hux::Utf8ToUtf16(std::to_string(row.time.ToTimeT()));
  };
  const struct {
    const char16_t* session;
    bool noted;  // up to the noted highest, else any
    std::u16string expected;
  } cases[] = {
      {u"ann", true, u"ann:ann-new@0/200"},    {u"ann", false, u"ann:ann-later@8/900"},
      {u"bob", true, u"bob:bob-second@2/300"}, {u"bob", false, u"bob:bob-later@9/300"},
      {u"room", true, u"room:room-only@3/50"}, {u"dee", true, u"none"},
      {u"dee", false, u"dee:dee-later@5/400"}, {u"nobody", false, u"none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hux::Utf16ToUtf8(c.session) + (c.noted ? " noted" : " any"));
    // INT64_MAX lifts the bound. For "dee" the noted bound gives "none", because its single row
    // was added after the highest id was noted, while the open bound finds it.
    EXPECT_EQ(newest(c.session, c.noted ? highest : INT64_MAX), c.expected);
  }
  // A retracted newest gives way to the one before it; an id freed at the top is never used again.
  ASSERT_EQ(db->DeleteMessageByRowId(u"bob", ids[u"bob-later"]), 1);
  ASSERT_EQ(db->DeleteMessageByRowId(u"bob", ids[u"bob-second"]), 1);
  EXPECT_EQ(newest(u"bob", highest), u"bob:bob-first@1/300");
  add(u"bob", u"", 300, u"bob-again", 10);
  EXPECT_GT(ids[u"bob-again"], ids[u"bob-later"]);
  // Had the new row taken bob-second's freed id, it would lie within the bound and beat bob-first,
  // since both have time 300 and the higher row id wins.
  EXPECT_EQ(newest(u"bob", highest), u"bob:bob-first@1/300");
}

// Every contact group's members in one read, each with its group's row id.
TEST(MessengerDbBuddyGroupMembers, ComeInOneReadWithTheirGroup) {
  auto db = SqliteMessengerDB::OpenInMemory();
  std::map<int32_t, std::set<std::u16string>> members;
  // Clears before reading so that each call reflects only the current contents. Sets are used
  // because the order of members within a group is not part of this check.
  auto read = [&] {
    members.clear();
    return db->ForEachBuddyGroupMember([&members](int32_t id, Hux::CStringW&& jid) { members[id].insert(jid.str()); });
  };
  ASSERT_EQ(read(), 1);
  EXPECT_TRUE(members.empty());
  BuddyGroupRow row;
  row.key = u"a";
  const int a = db->AddBuddyGroup(row);
  row.key = u"b";
  const int b = db->AddBuddyGroup(row);
  ASSERT_EQ(db->AddGroupBuddies(a, {u"x", u"y"}), 1);
  // "x" joins both groups, so one jid has to be reported once under each group id.
  ASSERT_EQ(db->AddBuddyToGroupRow(b, u"x"), 1);
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(members, (std::map<int32_t, std::set<std::u16string>>{{a, {u"x", u"y"}}, {b, {u"x"}}}));
}

// Names each instance after its ValueCase, so a failure shows which kind of value broke.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllValues, MessengerDbRowsTest, testing::ValuesIn(msgdb_test::ValueCases()),
                         [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

}  // namespace
