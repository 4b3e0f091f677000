// GIF search and look-up through the web-service stand-in, the picture cache with joined downloads on a
// real data folder, the hot list, and GIF messages through the stand-in XMPP client.

#include <filesystem>

#include "giphy_fixture.h"
#include "hux/file.h"

namespace messenger_test {
namespace {

namespace fs = std::filesystem;
using QV_webservice::GiphyResultItem;

// Builds one service result with two renditions and leaves out "fixed_width_small", so a test can
// see what an absent rendition turns into. The size is passed as text, which lets a caller hand in
// something that is not a number.
GiphyResultItem Item(const char16_t* id, const char* smallSize) {
  GiphyResultItem item;
  item.id = id;
  item.secondText = u"t";
  item.renditions["fixed_height_small"] = {u"https://g.example/hs.gif", smallSize};
  item.renditions["fixed_height"] = {u"https://g.example/h.gif", "900"};
  return item;
}

TEST_F(GiphyTest, SearchSendsOneRequestAndItsReplyReachesCacheAndUI) {
  SignInWith();
  Hux::CStringW requestId;
  EXPECT_EQ(messenger_->SearchGiphy({u"", u"svc", 5}, &requestId), 0);  // no text: no request
  EXPECT_EQ(ws_.CountCalls(9, 0), 0);
  // The answer 1 means that a request went out. Its id must be the one the web service gave,
  // because the reply is matched by that id further down.
  ASSERT_EQ(messenger_->SearchGiphy({u"cats", u"svc", 25}, &requestId), 1);
  ASSERT_EQ(U8(requestId), ws_.last_request_id());
  auto* request = dynamic_cast<QV_webservice::GetGIFFromGiphyByStrRequest*>(ws_.PendingRequest("req-1"));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->typeCode, 2000);
  // The count 25 travels as text, and the rating "g" is added by the messenger, since the search
  // record above holds just the text, the service string and the count.
  EXPECT_EQ(U8(request->searchText + u"|" + request->serviceText + u"|" + request->numberText + u"|" + request->rating),
            "cats|svc|25|g");

  ws_.Complete("req-1", [](QV_webservice::BaseRequest* r) {
    auto* reply = static_cast<QV_webservice::GetGIFFromGiphyByStrRequest*>(r);
    reply->resultCode = 0;
    // The second size starts with digits but has a letter behind them. It must be read as 0 and
    // not as 12, so a size counts when the whole text is a number.
    reply->results = {Item(u"g1", "1234"), Item(u"g2", "12x")};
  });
  loop_.RunUntilIdle();
  // The logged line holds the result code, the request id, the search text and then the GIFs in
  // reply order. The tag in brackets is the search text "cats", not the "t" that the result items
  // carry.
  EXPECT_EQ(ui_.calls.back(), "gifsearch 0 req-1 cats g1[cats] g2[cats]");
  GiphyInfo info;
  // The search reply filled the cache, so this look-up needs no further request. In the record,
  // index 0 holds fixed_height_small, 1 fixed_width_small and 2 fixed_height, whatever order the
  // reply's named renditions come in.
  ASSERT_EQ(messenger_->GetGiphyInfo(u"g1", &info), 1);
  EXPECT_EQ(U8(info.renditions[0].url), "https://g.example/hs.gif");
  EXPECT_EQ(info.renditions[0].size, 1234);
  EXPECT_TRUE(info.renditions[1].url.IsEmpty());  // the reply had no fixed_width_small
  EXPECT_EQ(info.renditions[2].size, 900);
  ASSERT_EQ(messenger_->GetGiphyInfo(u"g2", &info), 1);
  EXPECT_EQ(info.renditions[0].size, 0);  // a size that is no number
  EXPECT_EQ(messenger_->GetGiphyInfo(u"", &info), 0);
}

TEST_F(GiphyTest, RefusedOrUnreachableRequestsAnswerZero) {
  SignInWith();
  Hux::CStringW requestId;
  // Makes the web service answer 0 to the call that both searches and id look-ups go through, so
  // the two expectations below share one refusal.
  ws_.SetAnswer(9, 0, 0);
  EXPECT_EQ(messenger_->SearchGiphy({u"cats", u"", 0}, &requestId), 0);  // refused: deleted (ASan)
  EXPECT_EQ(messenger_->FetchGiphyInfoById(u"x", &requestId), 0);
  // With no web service at all the answer is 0 as well. One requestId is used for all three
  // failing calls, so the last check proves that none of them wrote an id.
  gifHost_.ws = nullptr;
  EXPECT_EQ(messenger_->SearchGiphy({u"cats", u"", 0}, &requestId), 0);
  EXPECT_TRUE(requestId.IsEmpty());
}

// Without a listener the reply is still freed (LeakSanitizer) and nothing is cached.
TEST_F(GiphyTest, ReplyWithoutListenerIsFreed) {
  SignInWith();
  Hux::CStringW requestId;
  ASSERT_EQ(messenger_->SearchGiphy({u"cats", u"", 0}, &requestId), 1);
  // The listener goes away after the request was accepted and before the reply comes. The reply
  // then has nobody to report to, but the pending request must still be used up.
  messenger_->SetMsgUI(nullptr);
  ws_.Complete("req-1", [](QV_webservice::BaseRequest* r) {
    static_cast<QV_webservice::GetGIFFromGiphyByStrRequest*>(r)->results = {Item(u"g1", "1")};
  });
  loop_.RunUntilIdle();
  EXPECT_EQ(messenger_->GetGiphyInfo(u"g1", nullptr), 0);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
}

// A look-up asks for the ids its record names, never for the whole cache.
TEST_F(GiphyTest, LookUpAsksForTheNamedIdsAndTagsFromTheCache) {
  SignInWith();
  // g2 is cached but not named in the look-up below. If the messenger sent its cached ids instead
  // of the named ones, g2 would show up in the request's id list.
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  messenger_->OnGiphyInfoReceived(Info(u"g2"));
  Hux::CStringW requestId;
  EXPECT_EQ(messenger_->FetchGiphyInfoById(u",,", &requestId), 0);  // names no id
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  // "g1,g9,,g1" becomes the ids g1 and g9: the empty piece and the repeated g1 are dropped, and
  // the order of first mention is kept. The request's text field still carries the string as it
  // was given.
  ASSERT_EQ(messenger_->FetchGiphyInfoById(u"g1,g9,,g1", &requestId), 1);
  auto* request = dynamic_cast<QV_webservice::GetGiphyInfoByGiphyIDRequest*>(ws_.PendingRequest("req-1"));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->typeCode, 2002);
  EXPECT_EQ(request->text, u"g1,g9,,g1");
  EXPECT_EQ(request->ids, (std::vector<Hux::CStringW>{u"g1", u"g9"}));
  ws_.Complete("req-1", [](QV_webservice::BaseRequest* r) {
    auto* reply = static_cast<QV_webservice::GetGiphyInfoByGiphyIDRequest*>(r);
    // A code other than 0 does not hold the results back: the UI gets the 3 together with the GIF.
    reply->resultCode = 3;
    reply->results = {Item(u"g1", "5")};
  });
  loop_.RunUntilIdle();
  // The two spaces stand around an empty search text, as a look-up has none. The tag comes from
  // the record cached for g1 and not from the "t" in the reply item.
  EXPECT_EQ(ui_.calls.back(), "gifinfo 3 req-1  g1[cat]");
}

TEST_F(GiphyTest, SecondRequestForTheSamePictureJoinsTheRunningDownload) {
  SignInWith();
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  Hux::CStringW first, second, large;
  // A download is known by GIF id and size together. The second request has the same pair and
  // joins, while the third differs in size and starts its own, so three accepted requests make two
  // downloads.
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 0, u"a"), &first), 1);
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 0, u"b"), &second), 1);
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 1, u"c"), &large), 1);  // the other size: its own
  EXPECT_EQ(Gif().downloads.size(), 2u);
  EXPECT_EQ(U8(first), "dl-1");
  // The joined request starts no download and so gets no "dl-" id. The messenger makes a GUID for
  // it, 36 characters with the dashes and without braces, so that its caller can still be told or
  // cancel.
  EXPECT_EQ(second.GetLength(), 36);  // a GUID
  EXPECT_EQ(U8(large), "dl-2");
  const Hux::CStringW smallPath = messenger_->GiphyCachePath(u"g1", 0);
  EXPECT_TRUE(U8(smallPath).ends_with("/giphy/g1.gif"));
  EXPECT_TRUE(U8(messenger_->GiphyCachePath(u"g1", 1)).ends_with("/giphy/g1_BigPic.gif"));

  // One finished download answers everyone who waits for it, in the order of asking: first caller
  // a with dl-1, then caller b with the GUID. Both reports name the same file.
  ASSERT_EQ(messenger_->OnGiphyPictureDownloaded(first, 0, 0), 1);
  ASSERT_GE(ui_.calls.size(), 2u);
  EXPECT_EQ(ui_.calls[ui_.calls.size() - 2], "gifready 0 dl-1 a g1 " + U8(smallPath));
  EXPECT_EQ(ui_.calls.back(), "gifready 0 " + U8(second) + " b g1 " + U8(smallPath));
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 0), 1);
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 1), 0);         // still running
  EXPECT_EQ(messenger_->OnGiphyPictureDownloaded(first, 0, 0), 0);  // taken already

  // A failed download is reported with its code and leaves the cache as it was.
  ASSERT_EQ(messenger_->OnGiphyPictureDownloaded(large, 0, 7), 1);
  EXPECT_EQ(ui_.calls.back(), "gifready 7 dl-2 c g1 " + U8(messenger_->GiphyCachePath(u"g1", 1)));
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 1), 0);
}

TEST_F(GiphyTest, DownloadDoneChainFindsThePictureByItsUrlAndPath) {
  SignInWith();
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  Hux::CStringW small, large;
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 0, u"a"), &small), 1);
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 1, u"b"), &large), 1);
  const Hux::CStringW url = u"https://g.example/pic.gif";
  const Hux::CStringW largePath = messenger_->GiphyCachePath(u"g1", 1);
  // Both sizes share the URL: the path tells them apart; nothing else is the messenger's.
  EXPECT_EQ(messenger_->OnDownloadDone(url, u"/tmp/elsewhere.gif", 0), 0);
  // The right path alone is not enough: without the URL the call is turned down, just as the right
  // URL with a foreign path was.
  EXPECT_EQ(messenger_->OnDownloadDone(u"", largePath, 0), 0);
  // The small picture was asked for first and has the same URL, so a match by URL alone could pick
  // the wrong entry. The path of the large file must lead to caller b, and the small download
  // stays open.
  EXPECT_EQ(messenger_->OnDownloadDone(url, largePath, 0), 1);
  EXPECT_EQ(ui_.calls.back(), "gifready 0 " + U8(large) + " b g1 " + U8(largePath));
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 1), 1);
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 0), 0);
  EXPECT_EQ(messenger_->OnDownloadDone(url, largePath, 0), 0);  // taken already
}

TEST_F(GiphyTest, CancelDropsOnlyTheRequestNobodyElseWaitsFor) {
  SignInWith();
  Hux::CStringW first, second, lone;
  // The first two requests share one download of g1, and the third has g2 to itself. This gives
  // the three cases below: an owner others wait for, a joined caller, and an owner nobody waits
  // for.
  messenger_->RequestGiphyPicture(Picture(u"g1", 0, u"a"), &first);
  messenger_->RequestGiphyPicture(Picture(u"g1", 0, u"b"), &second);
  messenger_->RequestGiphyPicture(Picture(u"g2", 0, u"z"), &lone);
  EXPECT_EQ(messenger_->CancelGiphyDownload(u""), 0);

  // The first caller's download is waited for: neither erased nor cancelled.
  EXPECT_EQ(messenger_->CancelGiphyDownload(first), 1);
  EXPECT_EQ(ws_.CountCalls(9, 1), 0);
  // The joined request leaves; the download goes on and its first caller is still told.
  EXPECT_EQ(messenger_->CancelGiphyDownload(second), 1);
  EXPECT_EQ(ws_.CountCalls(9, 1), 0);
  // What is left is the first caller's g1 entry and the g2 download. The first cancel was answered
  // with 1 but kept its entry, otherwise the count would be 1 here.
  EXPECT_EQ(messenger_->GiphyDownloadCount(), 2u);
  // Emptying the log makes the count below cover this completion alone. The same count is checked
  // again at the end, to show that the cancelled g2 download adds no report.
  ui_.calls.clear();
  messenger_->OnGiphyPictureDownloaded(first, 0, 0);
  EXPECT_EQ(ui_.CountPrefix("gifready "), 1);

  // A download nobody else waits for is withdrawn from the web service.
  EXPECT_EQ(messenger_->CancelGiphyDownload(lone), 1);
  EXPECT_EQ(ws_.CountCalls(9, 1), 1);
  EXPECT_EQ(messenger_->GiphyDownloadCount(), 0u);
  EXPECT_EQ(messenger_->OnGiphyPictureDownloaded(lone, 0, 0), 0);
  EXPECT_EQ(ui_.CountPrefix("gifready "), 1);
}

TEST_F(GiphyTest, PictureRequestsWithoutIdOrUrlOrDownloadAreRefused) {
  SignInWith();
  Hux::CStringW id;
  GiphyPictureRequest noUrl = Picture(u"g1", 0, u"");
  // Picture fills in a URL by itself, so it has to be emptied here to get a request that has an id
  // but no address to load from.
  noUrl.url.Empty();
  EXPECT_EQ(messenger_->RequestGiphyPicture(noUrl, &id), 0);
  Gif().refuse = true;
  EXPECT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 0, u""), &id), 0);
  // A refused download must leave no entry behind. A later request for the same picture would
  // otherwise join a download that is not running and wait for a report that cannot come.
  EXPECT_EQ(messenger_->GiphyDownloadCount(), 0u);
  EXPECT_TRUE(id.IsEmpty());
}

// Ids from peers and the GIF service name files only inside the GIF folder.
TEST_F(GiphyTest, HostileGifIdsNeverWriteOutsideTheGifFolder) {
  SignInWith();
  Hux::CStringW userFolder;
  messenger_->GetUserDataFolder(&userFolder);
  const fs::path user = U8(userFolder);
  const fs::path sibling = user.parent_path() / "sibling";
  fs::create_directories(sibling);
  std::ofstream(sibling / "keep.gif") << "keep";
  std::ofstream(user / "x.gif") << "keep";

  // Ids that are empty or hold a slash or backslash are refused. The plain ".." is accepted
  // because the size suffix turns it into ".._BigPic.gif", an ordinary file name inside the GIF
  // folder.
  const struct {
    const char16_t* id;
    int accepted;
  } cases[] = {{u"../x", 0}, {u"a/b", 0}, {u"", 0}, {u"..", 1}, {u"../../sibling/keep", 0}, {u"a\\b", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.id));
    Hux::CStringW requestId;
    EXPECT_EQ(messenger_->RequestGiphyPicture(Picture(c.id, 1, u""), &requestId), c.accepted);
    // This holds for the accepted id too: its download was started but not reported as done.
    EXPECT_EQ(messenger_->IsGiphyPictureCached(c.id, 1), 0);
  }
  // Only the one accepted id was downloaded, into the GIF folder.
  ASSERT_EQ(Gif().downloads.size(), 1u);
  EXPECT_TRUE(Gif().downloads[0].ends_with((user / "giphy" / ".._BigPic.gif").string()));
  // The walk starts at the parent of the user folder, so a GIF written one or more levels too high
  // is found as well. Allowed are files under the GIF folder and the two that the test made
  // itself.
  for (const auto& entry : fs::recursive_directory_iterator(user.parent_path())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    const std::string path = entry.path().string();
    EXPECT_TRUE(path.starts_with((user / "giphy").string()) || path == (sibling / "keep.gif").string() ||
                path == (user / "x.gif").string())
        << path;
  }
  // The file's presence alone would not show an overwrite, so its content is read back too.
  std::ifstream kept(sibling / "keep.gif");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(GiphyTest, CachedPictureMustExistAndNotBeEmpty) {
  SignInWith();
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  Hux::CStringW id;
  messenger_->RequestGiphyPicture(Picture(u"g1", 0, u""), &id);
  messenger_->OnGiphyPictureDownloaded(id, 0, 0);
  ASSERT_EQ(messenger_->IsGiphyPictureCached(u"g1", 0), 1);
  // Truncating leaves the file in place with 0 bytes, after the same picture was reported as
  // cached. The answer must therefore come from the file on disk and not from a remembered
  // download.
  std::ofstream(U8(messenger_->GiphyCachePath(u"g1", 0)), std::ios::trunc).close();  // 0 bytes
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"g1", 0), 0);
  EXPECT_EQ(messenger_->IsGiphyPictureCached(u"unknown", 0), 0);
}

TEST_F(GiphyTest, HotListNeedsEveryConfiguredGifCached) {
  // Entries are parted by semicolons and the id is what stands before the comma. "g2,second;;g1"
  // thus names g2 and g1, and the empty entry in the middle is skipped.
  SignInWith("g2,second;;g1");
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  std::vector<GiphyInfo> hot;
  // Here 1 means not ready and 0 means success, the other way round from most calls in these
  // tests. Although g1 is already cached, the list stays empty instead of being half filled.
  EXPECT_EQ(messenger_->GetHotGiphy(&hot), 1);  // g2 is not cached
  EXPECT_TRUE(hot.empty());
  messenger_->OnGiphyInfoReceived(Info(u"g2"));
  ASSERT_EQ(messenger_->GetHotGiphy(&hot), 0);
  ASSERT_EQ(hot.size(), 2u);
  EXPECT_EQ(U8(hot[0].gifId + hot[1].gifId), "g2g1");  // the configured order
  EXPECT_EQ(U8(messenger_->GetGiphyServiceString()), "g2,second;;g1");
}

TEST_F(GiphyTest, SignOutForgetsTheCacheAndTheRunningDownloads) {
  SignInWith("g1");
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  std::vector<GiphyInfo> hot;
  // The hot list is built before signing out, so that the check after it proves the list was
  // dropped and not just never made.
  ASSERT_EQ(messenger_->GetHotGiphy(&hot), 0);
  Hux::CStringW id;
  ASSERT_EQ(messenger_->RequestGiphyPicture(Picture(u"g1", 0, u""), &id), 1);
  messenger_->SignOut();
  EXPECT_EQ(messenger_->GiphyDownloadCount(), 0u);
  EXPECT_EQ(messenger_->GetGiphyData().Get(u"g1", nullptr), 0);
  EXPECT_EQ(messenger_->GetGiphyData().GetHotList(nullptr), 0);
  // A completion that arrives after sign-out finds no entry and is answered with 0, so it cannot
  // reach the next account's state.
  EXPECT_EQ(messenger_->OnGiphyPictureDownloaded(id, 0, 0), 0);
}

TEST_F(GiphyTest, GifMessageGoesOutStoredAsSendingWithHotGiphyBody) {
  SignInWith();
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  messenger_->OnGiphyInfoReceived(Info(u"g1"));
  Hux::CStringW localId;
  EXPECT_EQ(messenger_->SendGiphyMessage(u"", u"g1", &localId), 5);
  EXPECT_EQ(messenger_->SendGiphyMessage(kPeer, u"", &localId), 5);
  // The refusal for lack of a connection comes after the peer's session was set up: the session
  // exists, but it has no last message.
  EXPECT_EQ(messenger_->SendGiphyMessage(kPeer, u"g1", &localId), 1);  // signed out: nothing kept
  ASSERT_NE(Data().FindSession(kPeer), nullptr);
  EXPECT_EQ(Data().FindSession(kPeer)->GetLastMessage(), nullptr);
  Connect();
  // Connecting may send stanzas of its own, so the GIF message is counted from here on.
  const size_t sent = client_->sent().size();
  ASSERT_EQ(messenger_->SendGiphyMessage(kPeer, u"g1", &localId), 0);
  ASSERT_EQ(client_->sent().size(), sent + 1);
  const qvx_xmpp::IMMessageParam& record = client_->sent().back().record;
  EXPECT_EQ(U8(record.body), "Hot Giphy");
  EXPECT_EQ(U8(record.giphy.gifId), "g1");
  EXPECT_EQ(U8(record.giphy.renditions[0].url), "https://g.example/small.gif");
  CKeluMessage* stored = Data().GetCachedMessageAdapter(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetContentType(), 12);
  EXPECT_EQ(stored->GetMessageState(), 1);
  EXPECT_EQ(U8(stored->GetGiphyId()), "g1");
  // The stored copy and the stanza on the wire must carry the same message id, as it is the one
  // thing that links them on both sides.
  EXPECT_EQ(U8(stored->GetMessageId()), U8(record.messageId));
  EXPECT_EQ(ui_.calls.back(), "sent peer@kelu.example " + U8(localId) + " 0");

  // A send the XMPP session refuses is neither stored nor queued.
  client_->SetResult("SendMessage", 13);
  Hux::CStringW refused;
  // The XMPP session's own code is handed through unchanged, and the caller's local id stays empty
  // because there is no stored message it could name.
  EXPECT_EQ(messenger_->SendGiphyMessage(kPeer, u"g1", &refused), 13);
  EXPECT_TRUE(refused.IsEmpty());
}

TEST_F(GiphyTest, BatchedGifStoresEachItemAsItsOwnMessage) {
  SignInWith();
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  Connect();
  GiphySendRecord send;
  send.sessionId = kPeer;
  send.body = u"look";
  // The id g9 was not put into the cache in this test. A ready-made send record goes out without
  // it, and its own body "look" is used in place of the default text.
  send.gifId = u"g9";
  send.items = {{u"one", u"Ann", u"ann@kelu.example", 1700000000}, {u"two", u"Bo", u"bo@kelu.example", 1700000060}};
  GiphySendResult result;
  ASSERT_EQ(messenger_->SendGiphyRecord(send, &result), 0);
  EXPECT_EQ(U8(client_->sent().back().record.body), "look");
  // The returned local id belongs to the last item, while the returned message id is that of the
  // GIF message. The two therefore do not lead to the same message.
  CKeluMessage* last = Data().GetCachedMessageAdapter(kPeer, result.localId);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(U8(last->GetBodyText()), "two");
  EXPECT_EQ(U8(last->GetSenderJid()), "bo@kelu.example");
  // The items are stored in state 2, whereas a single GIF message waits in state 1 after it is
  // sent.
  EXPECT_EQ(last->GetMessageState(), 2);
  EXPECT_EQ(Data().FindMessage(kPeer, result.messageId), nullptr);  // the GIF message itself is not stored
  EXPECT_EQ(ui_.CountPrefix("sent "), 2);
}

}  // namespace
}  // namespace messenger_test
