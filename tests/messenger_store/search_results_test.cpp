/*
 * Runs the contact search, the public room search and the friend request list against in-memory
 * doubles. Both searches follow one path: a start leaves one request id awaited, an answer counts
 * only under that id, and an accepted one fills a list that is read by position. Contact searches
 * get their id from the caller, room searches from the utility. FakeSearchUtil steers the outcome
 * through its fields and records what it was asked, while RecordingRoomSink keeps what the room
 * search reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_search_data.h"
#include "messenger_store/messenger_search_util.h"
#include "messenger_store/new_friend_data.h"
#include "messenger_store/public_room_search_data.h"
#include "model_fakes.h"

namespace store_test {
namespace {

using namespace ns_kelu_messager;
using model_test::FakeBuddyStore;

// Set the result fields before the call they should steer; the vectors keep the requests in call
// order.
class FakeSearchUtil : public IMessengerSearchUtil {
 public:
  // One cachedPath answers for every URL. Empty means missing (1), which leads the search data to
  // try a download; with "/cache/a.png" the result is 0 and that path is used at once.
  int32_t IsSearchPictureMissing(const Hux::CStringW&, Hux::CStringW& localPath) override {
    localPath = cachedPath;
    return cachedPath.IsEmpty() ? 1 : 0;
  }
  int32_t DownloadSearchPicture(const Hux::CStringW& url, const Hux::CStringW& jid, Hux::CStringW& id) override {
    // The request is recorded even when downloadStarts is 0, so this list counts attempts, not
    // started downloads. The id is "dl-" plus the jid, which lets a test report a download as
    // finished without having seen its id.
    downloads.push_back(url);
    id = Hux::CStringW(u"dl-") + jid;
    return downloadStarts;
  }
  int32_t GetLoginType() override { return 0; }
  int32_t SearchPublicRooms(int32_t pageSize, const std::string& filter, const std::string& cursor,
                            Hux::CStringW& id) override {
    searches.push_back(std::to_string(pageSize) + "|" + filter + "|" + cursor);
    // The search was pushed just before, so the first one gets "r1" and the second "r2". The
    // number is a single character, which gives digits for up to nine searches per fake. A refused
    // search leaves id untouched.
    if (roomResult == 0) id = Hux::CStringW(u"r") + Hux::CStringW(std::u16string(1, u'0' + searches.size()));
    return roomResult;
  }
  int32_t JoinPublicRoom(const Hux::CStringW& jid) override {
    joins.push_back(jid);
    // The 7 differs from the 0 that JoinRoom gives without a utility, so a test can tell that the
    // call came through and its result was handed back.
    return jid.IsEmpty() ? 0 : 7;
  }

  Hux::CStringW cachedPath;
  int32_t downloadStarts = 1;
  int32_t roomResult = 0;
  std::vector<Hux::CStringW> downloads, joins;
  std::vector<std::string> searches;
};

class RecordingRoomSink : public IKeluPublicRoomSearchSink {
 public:
  void OnSearchResult(int32_t error, int32_t before, int32_t added) override {
    // Kept as error, rooms held before, rooms added: {0, 2, 1} is a good page that added one room
    // to two.
    results.push_back({error, before, added});
  }
  void OnJoinRoomResult(const Hux::CStringW& jid, int32_t code) override { joins.emplace_back(jid, code); }
  std::vector<std::vector<int32_t>> results;
  std::vector<std::pair<Hux::CStringW, int32_t>> joins;
};

// Texts not set here stay empty, which the email check relies on. The avatar URL ends in the first
// name, so contacts with different names ask for different pictures.
TenStringRecord Found(const Hux::CStringW& jid, const Hux::CStringW& first) {
  TenStringRecord p;
  p.texts[kProfileJid] = jid;
  p.texts[kProfileFirstName] = first;
  p.texts[kProfileLastName] = u"Last";
  p.texts[kProfileScreenName] = first + u"_screen";
  p.texts[kProfileAvatarUrl] = Hux::CStringW(u"https://avatars.test/") + first;
  return p;
}

TEST(ContactSearchData, AnswersOfTheAwaitedSearchBecomeResultBuddies) {
  FakeSearchUtil util;
  CKeluMessengerSearchData data;
  data.SetSearchUtil(&util);
  EXPECT_EQ(data.OnSearchAnswer(u"", 3, {Found(u"x@chat.test", u"X")}), 0);  // nothing awaited
  // The second start replaces the first completely: the text, the kind of search and the awaited
  // id, which goes from "s1" to "s2".
  data.StartTextSearch(u"ann", u"s1");
  data.StartKeySearch(u"key", u"s2");
  int isKey = 0;
  EXPECT_EQ(data.GetSearchText(&isKey), u"key");
  EXPECT_EQ(isKey, 1);
  // The answer to the older search changes nothing.
  EXPECT_EQ(data.OnSearchAnswer(u"s1", 9, {Found(u"old@chat.test", u"Old")}), 0);
  EXPECT_EQ(data.GetResultCount(), 0);
  EXPECT_EQ(data.PendingRequestId(), u"s2");

  EXPECT_EQ(data.OnSearchAnswer(u"s2", 40, {Found(u"ann@chat.test", u"Ann"), Found(u"bob@chat.test", u"Bob")}), 1);
  // The total is the number stated by the answer and is not derived from the two contacts it
  // carries.
  EXPECT_EQ(data.GetTotal(), 40);
  EXPECT_TRUE(data.PendingRequestId().IsEmpty());
  ASSERT_EQ(data.GetResultCount(), 2);
  IKeluBuddy* ann = data.GetResultAt(0);
  EXPECT_EQ(ann->GetJid(), u"ann@chat.test");
  EXPECT_EQ(ann->GetFirstName(), u"Ann");
  EXPECT_EQ(ann->GetAvatarUrl(), u"https://avatars.test/Ann");
  EXPECT_TRUE(ann->GetEmail().IsEmpty());
  // Lookup by jid and by position must give the same object, not an equal copy.
  EXPECT_EQ(data.FindResult(u"bob@chat.test"), data.GetResultAt(1));
  EXPECT_EQ(data.FindResult(u""), nullptr);
  EXPECT_EQ(data.GetResultAt(2), nullptr);
  EXPECT_EQ(data.GetResultAt(-1), nullptr);
  // cachedPath is empty, so both pictures count as missing, and each starts a download that is
  // remembered until its end is reported.
  EXPECT_EQ(util.downloads.size(), 2u);
  EXPECT_EQ(data.AvatarDownloadCount(), 2u);
  // A second answer with the same id is not awaited any more.
  EXPECT_EQ(data.OnSearchAnswer(u"s2", 1, {}), 0);

  // Finished downloads: a failed one is only forgotten; a good one gives the buddy its avatar path.
  Hux::CStringW jid;
  // The 1 says that the id was known, not that the download worked: error 5 still yields the jid
  // but stores no path.
  EXPECT_EQ(data.OnAvatarDownloaded(u"dl-ann@chat.test", u"/tmp/ann.png", 5, jid), 1);
  EXPECT_EQ(jid, u"ann@chat.test");
  EXPECT_TRUE(static_cast<CKeluBuddy*>(ann)->GetStoredAvatarPath().IsEmpty());
  // The failed report already used up this id, so even a success under it finds nothing now.
  EXPECT_EQ(data.OnAvatarDownloaded(u"dl-ann@chat.test", u"/tmp/ann.png", 0, jid), 0);
  EXPECT_EQ(data.OnAvatarDownloaded(u"dl-bob@chat.test", u"/tmp/bob.png", 0, jid), 1);
  auto* bob = static_cast<CKeluBuddy*>(data.FindResult(u"bob@chat.test"));
  EXPECT_EQ(bob->GetStoredAvatarPath(), u"/tmp/bob.png");
  EXPECT_EQ(bob->IsAvatarPresent(), 1);
  EXPECT_EQ(data.OnAvatarDownloaded(u"", u"/tmp/x.png", 0, jid), 0);

  data.Clear();
  EXPECT_EQ(data.GetResultCount(), 0);
  EXPECT_EQ(data.GetTotal(), 0);
  isKey = 0;
  EXPECT_TRUE(data.GetSearchText(&isKey).IsEmpty());
  EXPECT_EQ(isKey, 0);
}

TEST(ContactSearchData, AvatarsAlreadyHereAndDownloadsThatDoNotStart) {
  FakeSearchUtil util;
  util.cachedPath = u"/cache/a.png";
  CKeluMessengerSearchData data;
  data.SetSearchUtil(&util);
  data.StartTextSearch(u"a", u"s");
  data.OnSearchAnswer(u"s", 1, {Found(u"a@chat.test", u"A")});
  auto* a = static_cast<CKeluBuddy*>(data.GetResultAt(0));
  EXPECT_EQ(a->GetStoredAvatarPath(), u"/cache/a.png");
  // The cached path was found first, so no download was even attempted.
  EXPECT_TRUE(util.downloads.empty());

  util.cachedPath = {};
  util.downloadStarts = 0;
  data.StartTextSearch(u"b", u"t");
  data.OnSearchAnswer(u"t", 1, {Found(u"b@chat.test", u"B")});
  // The fake did record an attempt, but a download that does not start leaves no entry waiting for
  // a report.
  EXPECT_EQ(data.AvatarDownloadCount(), 0u);

  // Without the search utility the answer is taken but nothing is made.
  CKeluMessengerSearchData bare;
  bare.StartTextSearch(u"c", u"u");
  // The awaited id is used up as well, so the same answer could not be taken again after a utility
  // is set.
  EXPECT_EQ(bare.OnSearchAnswer(u"u", 5, {Found(u"c@chat.test", u"C")}), 1);
  EXPECT_EQ(bare.GetResultCount(), 0);
  EXPECT_TRUE(bare.PendingRequestId().IsEmpty());
}

qvx_xmpp::RoomItemParam Room(const char16_t* jid) {
  qvx_xmpp::RoomItemParam room;
  room.roomJid = jid;
  room.name = u"Room";
  return room;
}

// A returned 0 covers several cases here: no utility, a request sent, a page refused while another
// is pending, and no page left. The recorded searches and the pending state are what tell them
// apart.
TEST(PublicRoomSearchData, TwoPagesThenClear) {
  FakeSearchUtil util;
  RecordingRoomSink sink;
  CKeluPublicRoomSearchData data;
  EXPECT_EQ(data.PageSize(), kDefaultRoomPageSize);
  EXPECT_EQ(data.Search("a", 20), 0);  // no search utility yet
  // The page size is stored even though nothing could be sent.
  EXPECT_EQ(data.PageSize(), 20);
  data.SetSearchUtil(&util);
  data.SetSearchSink(&sink);

  EXPECT_EQ(data.Search("cats", 30), 0);
  EXPECT_EQ(data.IsSearching(), 1);
  EXPECT_EQ(data.SearchNextPage(), 0);  // refused while pending
  // A foreign id still returns 1, unlike in the contact search, but it adds no room and reports
  // nothing to the sink. Its cursor "c9" is dropped too: the next page is asked for with "c2".
  EXPECT_EQ(data.OnSearchAnswer(u"other", 0, {Room(u"x@rooms")}, "c9"), 1);
  EXPECT_EQ(data.GetResultCount(), 0);
  EXPECT_EQ(data.OnSearchAnswer(u"r1", 0, {Room(u"a@rooms"), Room(u"b@rooms")}, "c2"), 1);
  EXPECT_EQ(data.HasMorePages(), 1);
  EXPECT_EQ(data.SearchNextPage(), 0);
  EXPECT_EQ(data.SearchNextPage(), 0);  // the next page is pending: not asked twice
  EXPECT_EQ(data.OnSearchAnswer(u"r2", 0, {Room(u"c@rooms")}, ""), 1);
  EXPECT_EQ(util.searches, (std::vector<std::string>{"30|cats|", "30|cats|c2"}));
  EXPECT_EQ(sink.results, (std::vector<std::vector<int32_t>>{{0, 0, 2}, {0, 2, 1}}));
  ASSERT_EQ(data.GetResultCount(), 3);
  qvx_xmpp::RoomItemParam out;
  data.GetResultAt(2, out);
  EXPECT_EQ(out.roomJid, u"c@rooms");
  // Past the end the record is reset, not left alone. It still held the third room from the call
  // before, so a skipped write would show.
  data.GetResultAt(3, out);
  EXPECT_EQ(out, qvx_xmpp::RoomItemParam());
  // The last page gave no cursor: no next page.
  EXPECT_EQ(data.HasMorePages(), 0);
  EXPECT_EQ(data.SearchNextPage(), 0);
  EXPECT_EQ(util.searches.size(), 2u);

  // An error answer keeps the rooms and the cursor.
  data.Search("dogs", 10);
  // The fake has accepted three searches by now, hence "r3". The new Search dropped the three
  // earlier rooms, which is why the error answer reports 1 room before it and not 4.
  data.OnSearchAnswer(u"r3", 0, {Room(u"d@rooms")}, "c4");
  data.SearchNextPage();
  data.OnSearchAnswer(u"r4", 503, {Room(u"e@rooms")}, "");
  EXPECT_EQ(sink.results.back(), (std::vector<int32_t>{503, 1, 0}));
  EXPECT_EQ(data.GetResultCount(), 1);
  EXPECT_EQ(data.HasMorePages(), 1);
  EXPECT_EQ(data.GetFilter(), "dogs");

  data.Clear();
  EXPECT_EQ(data.GetResultCount(), 0);
  EXPECT_EQ(data.HasMorePages(), 0);
  EXPECT_EQ(data.IsSearching(), 0);
  EXPECT_TRUE(data.GetFilter().empty());
  // Clear forgets the search but not the page size, still 10 from the "dogs" search.
  EXPECT_EQ(data.PageSize(), 10);

  // A refused search leaves nothing pending.
  util.roomResult = 10;
  EXPECT_EQ(data.Search("x", 5), 10);
  EXPECT_EQ(data.IsSearching(), 0);
}

TEST(PublicRoomSearchData, JoiningGoesThroughTheUtilityAndResultsToTheSink) {
  CKeluPublicRoomSearchData data;
  EXPECT_EQ(data.JoinRoom(u"a@rooms"), 0);
  data.OnJoinRoomResult(u"a@rooms", 0);  // no sink: nothing
  FakeSearchUtil util;
  RecordingRoomSink sink;
  data.SetSearchUtil(&util);
  data.SetSearchSink(&sink);
  EXPECT_EQ(data.JoinRoom(u"a@rooms"), 7);
  data.OnJoinRoomResult(u"a@rooms", 403);
  ASSERT_EQ(sink.joins.size(), 1u);
  EXPECT_EQ(sink.joins[0].second, 403);
}

TEST(NewFriendData, RequestsAreListedOncePerJidWithTheirBuddies) {
  FakeBuddyStore store;
  store.Add(u"ann@chat.test", u"Ann");
  CKeluBuddy me(nullptr);
  store.myself = &me;
  CKeluNewFriendData data;
  int existed = 0;
  // An empty jid makes no entry, so the five calls end with three requests.
  data.AddOrUpdateRequest(u"", u"no one", &existed);
  data.AddOrUpdateRequest(u"ann@chat.test", u"hi", &existed);
  data.AddOrUpdateRequest(u"zed@chat.test", u"hello", &existed);
  data.AddOrUpdateRequest(store.myJid, u"me", &existed);
  EXPECT_EQ(existed, 0);
  // A known jid gets its text replaced in place and keeps its position, so entry 0 reads "hi
  // again".
  data.AddOrUpdateRequest(u"ann@chat.test", u"hi again", &existed);
  EXPECT_EQ(existed, 1);
  ASSERT_EQ(data.GetCount(), 3);

  Hux::CStringW text;
  EXPECT_EQ(data.GetRequestAt(0, text), nullptr);  // no buddy container yet
  data.SetBuddyContainer(&store);
  IKeluBuddy* ann = data.GetRequestAt(0, text);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->GetJid(), u"ann@chat.test");
  EXPECT_EQ(text, u"hi again");
  // A null buddy does not mean that there is no request: the text is filled in all the same. Use
  // GetCount to find the end of the list.
  EXPECT_EQ(data.GetRequestAt(1, text), nullptr);  // not a buddy
  EXPECT_EQ(text, u"hello");
  EXPECT_EQ(data.GetRequestAt(2, text), nullptr);  // the user's own jid never answers a buddy
  EXPECT_EQ(data.GetRequestAt(3, text), nullptr);
  EXPECT_EQ(data.GetRequestAt(-1, text), nullptr);

  data.RemoveRequest(u"ann@chat.test");
  data.RemoveRequest(u"nobody@chat.test");
  // The unknown jid changed nothing, and the entries behind the removed one moved down by one, so
  // a position kept from before a removal may name another request.
  ASSERT_EQ(data.GetCount(), 2);
  data.GetRequestAt(0, text);
  EXPECT_EQ(text, u"hello");
  data.ClearAll();
  EXPECT_EQ(data.GetCount(), 0);
}

}  // namespace
}  // namespace store_test
