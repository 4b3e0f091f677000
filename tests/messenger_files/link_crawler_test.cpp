// The link crawler over the web-service stand-in and a real messenger database: crawl requests for own
// messages, preview documents from peers and from the service, the byte-exact preview text, picture
// downloads, and the cache surviving a restart.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hux/string_convert.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/link_preview_json.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/store_fakes.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"

namespace {

using ns_im_crawler::LinkCrawlerImpl;
using ns_im_crawler::LinkCrawlKey;
using ns_im_crawler::LinkCrawlResult;
using ns_im_crawler::LinkMetaInfo;
using ns_kelu_messager::CKeluMessage;

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kBob[] = u"bob@chat.test";
constexpr char16_t kRoom[] = u"team@conference.chat.test";

std::string U8(const Hux::CStringW& t) { return Hux::Utf16ToUtf8(t.view()); }

// Messages by (session, id), each with its sender.
class Messages : public ns_kelu_messager::IKeluMessageContainer {
 public:
  void Put(const Hux::CStringW& session, const Hux::CStringW& id, const Hux::CStringW& sender) {
    auto m = std::make_unique<CKeluMessage>(session, nullptr, nullptr);
    m->SetSenderJid(sender);
    byKey[{session, id}] = std::move(m);
  }
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW& s, const Hux::CStringW& m) override {
    auto it = byKey.find({s, m});
    return it == byKey.end() ? nullptr : it->second.get();
  }
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  CKeluMessage* FindMessageAdapter(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  int DeleteMessageByRowId(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int IsMessageStored(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int SaveMessage(CKeluMessage*) override { return 0; }
  int SaveAttachment(ns_kelu_messager::IKeluFile*) override { return 0; }
  int LoadMessagePage(const Hux::CStringW&, std::vector<Hux::CStringW>&, int, int64_t, int) override { return 0; }
  CKeluMessage* FindMessageByServerTime(const Hux::CStringW&, int64_t) override { return nullptr; }
  int SetStoredMessageState(const Hux::CStringW&, const Hux::CStringW&, int) override { return 0; }
  int ReadMessageCounterA(const Hux::CStringW&, int64_t) override { return 0; }
  int ReadMessageCounterB(const Hux::CStringW&, int64_t) override { return 0; }

  std::map<std::pair<Hux::CStringW, Hux::CStringW>, std::unique_ptr<CKeluMessage>> byKey;
};

class Sink : public ns_im_crawler::LinkCrawlerSink {
 public:
  void OnCrawlResult(const LinkCrawlResult& r) override { results.push_back(r); }
  void OnImageDownloaded(int32_t result, const Hux::CStringW& id) override { images.emplace_back(result, id); }
  void OnFaviconDownloaded(int32_t result, const Hux::CStringW& id) override { favicons.emplace_back(result, id); }
  std::vector<LinkCrawlResult> results;
  std::vector<std::pair<int32_t, Hux::CStringW>> images, favicons;
};

LinkMetaInfo Meta(const char16_t* link, const char16_t* title = u"T") {
  LinkMetaInfo m;
  m.link = link;
  m.siteName = u"Site";
  m.title = title;
  m.type = u"website";
  m.description = u"D";
  m.imageUrl = u"https://img.example/p.png";
  m.faviconUrl = u"https://img.example/f.ico";
  m.imageLocalPath = u"/never/written";
  return m;
}

class LinkCrawlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenAccount();
    messages.Put(kBob, u"m-own", kMe);
    messages.Put(kBob, u"m-bob", kBob);
    messages.Put(kRoom, u"m-room", kMe);
    crawler = MakeCrawler();
  }
  void OpenAccount() {
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    int created = 0;
    ASSERT_TRUE(env.db->OpenAccount(account, &created));
  }
  std::unique_ptr<LinkCrawlerImpl> MakeCrawler() {
    auto c = std::make_unique<LinkCrawlerImpl>();
    ns_im_crawler::LinkCrawlerContext context;
    context.webRequest = ws.Iface9();
    context.messages = &messages;
    context.ownJid = kMe;
    context.sendPreview = [this](const Hux::CStringW& to, const Hux::CStringW& text) {
      sent.emplace_back(U8(to), U8(text));
      return 1;
    };
    context.resolveHost = [](const std::string& name) {
      std::vector<ns_im_crawler::HostAddress> found(1);
      found[0].bytes = {93, 184, 216, 34};
      if (name == "local.example") found[0].bytes = {127, 0, 0, 1};
      if (name == "nowhere.example") found.clear();
      return found;
    };
    c->Init(context);
    c->SetSink(&sink);
    return c;
  }

  store_test::StoreEnv env;
  hux_test::ManualLoop loop;
  hux_test::FakeWebService ws;
  Messages messages;
  Sink sink;
  std::vector<std::pair<std::string, std::string>> sent;  // (to, text)
  std::unique_ptr<LinkCrawlerImpl> crawler;
};

TEST(LinkRulesTest, NormalisationAndFetchableUrls) {
  struct Case {
    const char16_t* link;
    const char16_t* normalised;
  } cases[] = {
      {u"example.com/a", u"http://example.com/a"},
      {u"http://example.com", u"http://example.com"},
      {u"https://example.com", u"https://example.com"},
      {u"HTTPS://example.com", u"http://HTTPS://example.com"},  // exact case only
      {u" http://example.com", u"http:// http://example.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkCrawlerImpl::NormalizeLink(c.link), Hux::CStringW(c.normalised));

  struct UrlCase {
    const char16_t* url;
    bool fetchable;
  } urls[] = {
      {u"https://example.com/x.png", true},
      {u"HTTP://Example.com:8080/x", true},
      {u"https://fdroid.org/", true},
      {u"file:///etc/passwd", false},
      {u"ftp://example.com/x", false},
      {u"http://localhost/x", false},
      {u"http://127.0.0.1:631/", false},
      {u"http://10.1.2.3/", false},
      {u"http://192.168.0.1/", false},
      {u"http://172.20.0.1/", false},
      {u"http://169.254.169.254/latest", false},
      {u"http://[::1]:80/", false},
      {u"http://2130706433/", false},
      {u"http://user@127.0.0.1/", false},
      {u"http:///nohost", false},
      {u"http://[0:0:0:0:0:0:0:1]/", false},
      {u"http://[::127.0.0.1]/", false},
      {u"http://0177.0.0.1/", false},
      {u"http://0x7f.0.0.1/", false},
      {u"http://b\u00fccher.example/", true},  // the service reads names in other scripts
      {u"http://127.0.0.1\\@example.com/", false},
      // other scripts are mapped before the host is judged
      {u"http://\uff11\uff12\uff17.0.0.1/", false},
      {u"http://127\u30020\u30020\u30021/", false},
      {u"http://localhost\u3002/", false},
      {u"http://\u24db\u24de\u24d2\u24d0\u24db\u24d7\u24de\u24e2\u24e3/", false},
      {u"http://a.example:99999/", false},
      // an address with a part past its bytes is no address, nor a name
      {u"http://1.2.2.256/", false},
      {u"http://1.2.256.2/", false},
  };
  for (const UrlCase& c : urls) EXPECT_EQ(LinkCrawlerImpl::IsFetchableUrl(c.url, false), c.fetchable) << U8(c.url);
  EXPECT_TRUE(LinkCrawlerImpl::IsFetchableUrl(u"http://127.0.0.1:8080/x", true));
}

TEST_F(LinkCrawlerTest, CrawlsOnlyOwnMessagesAndReportsOnlyFailures) {
  Hux::CStringW id;
  EXPECT_EQ(crawler->CrawlLink({kBob, u"m-bob", {u"example.com"}}, id), 0);        // another sender's message
  EXPECT_EQ(crawler->CrawlLink({kBob, u"m-none", {u"example.com"}}, id), 0);       // not in the store
  EXPECT_EQ(crawler->CrawlLink({kBob, u"m-own", {u"http://127.0.0.1/"}}, id), 0);  // nothing fetchable
  EXPECT_TRUE(ws.PendingRequestIds().empty());

  ASSERT_EQ(crawler->CrawlLink({kBob, u"m-own", {u"example.com", u"https://a.example/"}}, id), 1);
  auto* request = dynamic_cast<QV_webservice::CrawlLinkRequest*>(ws.PendingRequest(U8(id)));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->typeCode, 9);
  EXPECT_EQ(request->ownJid, kMe);
  EXPECT_EQ(request->jids, std::vector<Hux::CStringW>{kMe});
  EXPECT_EQ(request->links, (std::vector<Hux::CStringW>{u"http://example.com", u"https://a.example/"}));
  ws.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->resultCode = 0; });
  loop.RunUntilIdle();
  EXPECT_TRUE(sink.results.empty());  // previews come over chat, not here
  EXPECT_EQ(crawler->PendingCount(), 0u);

  ASSERT_EQ(crawler->CrawlLink({kBob, u"m-own", {u"example.com"}}, id), 1);
  ws.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->resultCode = 7; });
  loop.RunUntilIdle();
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.results[0].resultCode, 7);
  EXPECT_TRUE(sink.results[0].key.sessionId.IsEmpty());
}

// The text a partner receives, byte for byte: sorted members, no blanks, UTF-8, one newline.
TEST_F(LinkCrawlerTest, SentPreviewTextIsByteExact) {
  LinkMetaInfo m = Meta(u"https://e.example/", u"Caf\u00e9 \u4e2d");
  ASSERT_EQ(crawler->SendPreviews({kBob, u"m-own"}, {m}, kBob), 1);
  ASSERT_EQ(crawler->SendPreviews({kRoom, u"m-room"}, {Meta(u"x")}, kRoom), 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "bob@chat.test");
  EXPECT_EQ(
      sent[0].second,
      "{\"messageGuid\":\"m-own\",\"previews\":[{\"description\":\"D\",\"favicon\":\"https://img.example/f.ico\","
      "\"imageUrl\":\"https://img.example/p.png\",\"link\":\"https://e.example/\",\"siteName\":\"Site\","
      "\"title\":\"Caf\xc3\xa9 \xe4\xb8\xad\",\"type\":\"website\",\"videoUrl\":\"\"}],\"sessionId\":\"me@chat.test\"}\n");
  // A room keeps its own session id.
  EXPECT_NE(sent[1].second.find("\"sessionId\":\"team@conference.chat.test\"}\n"), std::string::npos);

  EXPECT_EQ(crawler->SendPreviews({kBob, u"m-bob"}, {m}, kBob), 0);  // not the user's message
  EXPECT_EQ(crawler->SendPreviews({kBob, u"m-own"}, {}, kBob), 0);
  EXPECT_EQ(crawler->SendPreviews({kBob, u"m-own"}, {m}, u""), 0);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(LinkCrawlerTest, APeersPreviewLandsOnlyInThePeersOwnChat) {
  // Bob names Carol's chat: the previews are taken as Bob's, and Carol's chat gets nothing.
  messages.Put(kBob, u"m1", kBob);
  messages.Put(u"carol@chat.test", u"m1", u"carol@chat.test");
  const std::string doc =
      "{\"sessionId\":\"carol@chat.test\",\"messageGuid\":\"m1\",\"previews\":[{\"link\":\"bank.example\","
      "\"title\":\"Fake\"}]}";
  EXPECT_EQ(crawler->HandlePreviewJson(doc, u"bob@chat.test/phone", u"bob@chat.test/phone", false), 1);
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.results[0].key.sessionId, kBob);
  LinkMetaInfo got;
  EXPECT_EQ(crawler->GetCachedMeta({u"carol@chat.test", u"m1"}, u"bank.example", &got), 0);
  ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m1"}, u"http://bank.example", &got), 1);
  EXPECT_EQ(got.title, u"Fake");

  // A room document only through that room.
  messages.Put(kRoom, u"m2", kBob);
  const std::string roomDoc = "{\"sessionId\":\"team@conference.chat.test\",\"messageGuid\":\"m2\",\"previews\":[]}";
  EXPECT_EQ(crawler->HandlePreviewJson(roomDoc, u"bob@chat.test/phone", kBob, false), 0);
  EXPECT_EQ(crawler->HandlePreviewJson(roomDoc, kRoom, kBob, true), 1);
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_TRUE(sink.results[1].previews.empty());  // an empty list still reaches the sink

  EXPECT_EQ(crawler->HandlePreviewJson("not json", kBob, kBob, false), 0);
  EXPECT_EQ(crawler->HandlePreviewJson("", kBob, kBob, false), 0);
  EXPECT_EQ(sink.results.size(), 2u);
}

// The writer's later preview is the one shown; a picture already downloaded stays while it names the same one.
TEST_F(LinkCrawlerTest, TheWritersLaterPreviewReplacesTheCachedOne) {
  const auto doc = [](const char* title, const char* image) {
    return std::string(
               "{\"sessionId\":\"x\",\"messageGuid\":\"m-bob\",\"previews\":[{\"link\":\"https://e.example/\","
               "\"title\":\"") +
           title + "\",\"imageUrl\":\"" + image + "\"}]}";
  };
  const LinkCrawlKey key{kBob, u"m-bob"};
  ASSERT_EQ(crawler->HandlePreviewJson(doc("first", "https://img.example/a.png"), kBob, kBob, false), 1);
  LinkMetaInfo got;
  ASSERT_EQ(crawler->GetCachedMeta(key, u"https://e.example/", &got), 1);
  Hux::CStringW id;
  ASSERT_EQ(crawler->DownloadImage(key, got, u"/pictures/a.png", id), 1);
  ws.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->resultCode = 0; });
  loop.RunUntilIdle();

  ASSERT_EQ(crawler->HandlePreviewJson(doc("second", "https://img.example/a.png"), kBob, kBob, false), 1);
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_EQ(sink.results[1].previews.at(0).title, u"second");
  ASSERT_EQ(crawler->GetCachedMeta(key, u"https://e.example/", &got), 1);
  EXPECT_EQ(got.title, u"second");
  EXPECT_EQ(got.imageLocalPath, u"/pictures/a.png");
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://E.example/", &got), 0);  // exact key

  // A restart loads the stored preview again.
  crawler.reset();
  env.Restart();
  OpenAccount();
  crawler = MakeCrawler();
  ASSERT_EQ(crawler->GetCachedMeta(key, u"https://e.example/", &got), 1);
  EXPECT_EQ(got.title, u"second");
  EXPECT_EQ(got.link, u"https://e.example/");

  // Another picture is fetched again.
  ASSERT_EQ(crawler->HandlePreviewJson(doc("third", "https://img.example/b.png"), kBob, kBob, false), 1);
  ASSERT_EQ(crawler->GetCachedMeta(key, u"https://e.example/", &got), 1);
  EXPECT_EQ(got.title, u"third");
  EXPECT_TRUE(got.imageLocalPath.IsEmpty());
}

TEST_F(LinkCrawlerTest, RelaysOnlyTheServicesPreviewsOfOwnMessages) {
  const std::string doc =
      "{\"sessionId\":\"bob@chat.test\",\"messageGuid\":\"m-own\",\"previews\":[{\"link\":\"https://e.example/\"}]}";
  EXPECT_EQ(crawler->RelayPreviewJson(doc, u"bob@chat.test/phone"), 0);  // a peer cannot make us relay
  const std::string notOurs =
      "{\"sessionId\":\"bob@chat.test\",\"messageGuid\":\"m-bob\",\"previews\":[{\"link\":\"https://e.example/\"}]}";
  EXPECT_EQ(crawler->RelayPreviewJson(notOurs, u"chat.test"), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(sink.results.empty());

  ASSERT_EQ(crawler->RelayPreviewJson(doc, u"chat.test"), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "bob@chat.test");
  EXPECT_EQ(sent[0].second,
            "{\"messageGuid\":\"m-own\",\"previews\":[{\"description\":\"\",\"favicon\":\"\",\"imageUrl\":\"\","
            "\"link\":\"https://e.example/\",\"siteName\":\"\",\"title\":\"\",\"type\":\"\",\"videoUrl\":\"\"}],"
            "\"sessionId\":\"me@chat.test\"}\n");
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.results[0].key.sessionId, kBob);
}

TEST_F(LinkCrawlerTest, ADownloadedImageIsRecordedInTheCachedPreview) {
  ASSERT_EQ(crawler->HandlePreviewJson("{\"messageGuid\":\"m-bob\",\"previews\":[{\"link\":\"https://e.example/\","
                                       "\"imageUrl\":\"https://img.example/p.png\"}]}",
                                       kBob, kBob, false),
            1);
  EXPECT_EQ(crawler->GetImageState({kBob, u"m-bob"}, u"https://e.example/"), 1);
  const std::string path = env.dir.path() + "/p.png";
  const Hux::CStringW wpath(Hux::Utf8ToUtf16(path));
  LinkMetaInfo meta;
  ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/", &meta), 1);
  Hux::CStringW id;
  ASSERT_EQ(crawler->DownloadImage({kBob, u"m-bob"}, meta, wpath, id), 1);
  ws.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->resultCode = 0; });
  loop.RunUntilIdle();
  ASSERT_EQ(sink.images.size(), 1u);
  EXPECT_EQ(sink.images[0], std::make_pair(0, id));
  EXPECT_EQ(crawler->GetImageState({kBob, u"m-bob"}, u"https://e.example/"), 1);  // no file yet
  std::ofstream(path) << "x";
  EXPECT_EQ(crawler->GetImageState({kBob, u"m-bob"}, u"https://e.example/"), 0);
  EXPECT_EQ(crawler->GetFaviconState({kBob, u"m-bob"}, u"https://e.example/"), 1);

  // Pictures on local hosts are not fetched, whatever the spelling; names by what they resolve to.
  const size_t pending = ws.PendingRequestIds().size();
  for (const char16_t* url :
       {u"http://169.254.169.254/latest/meta-data", u"http://0x7f.0.0.1/p.png", u"http://[::127.0.0.1]/p.png",
        u"http://127.0.0.1\\@img.example/p.png", u"https://local.example/p.png", u"https://nowhere.example/p.png",
        u"https://b\u00fccher.example/p.png", u"http://\uff11\uff12\uff17.0.0.1/p.png"}) {
    meta.imageUrl = url;
    meta.faviconUrl = url;
    EXPECT_EQ(crawler->DownloadImage({kBob, u"m-bob"}, meta, wpath, id), 0) << U8(url);
    EXPECT_EQ(crawler->DownloadFavicon({kBob, u"m-bob"}, meta, wpath, id), 0) << U8(url);
  }
  EXPECT_EQ(ws.PendingRequestIds().size(), pending);
}

// A peer's document names at most ten previews, and a document past its bound is refused whole: one large
// payload cannot fill the cache with tens of thousands of rows.
TEST_F(LinkCrawlerTest, PreviewsPerMessageAndTheDocumentAreBounded) {
  std::string many = "{\"messageGuid\":\"m-bob\",\"previews\":[";
  for (int i = 0; i < 25; ++i)
    many += (i ? "," : "") + std::string("{\"link\":\"https://e.example/") + std::to_string(i) + "\"}";
  many += "]}";
  ASSERT_EQ(crawler->HandlePreviewJson(many, kBob, kBob, false), 1);
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(sink.results[0].previews.size(), ns_im_crawler::kMaxPreviewsPerMessage);
  LinkMetaInfo got;
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/9", &got), 1);
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/10", &got), 0);

  std::string zeros = "{\"messageGuid\":\"m-bob\",\"previews\":[0";
  while (zeros.size() < (1u << 19)) zeros += ",0";  // half a megabyte
  zeros += "]}";
  EXPECT_EQ(crawler->HandlePreviewJson(zeros, kBob, kBob, false), 0);
  std::string atBound = "{\"messageGuid\":\"m-bob\",\"previews\":[0";
  while (atBound.size() < ns_im_crawler::kMaxPreviewDocumentBytes - 4) atBound += ",0";
  atBound += "]}";
  ASSERT_LE(atBound.size(), ns_im_crawler::kMaxPreviewDocumentBytes);
  EXPECT_EQ(crawler->HandlePreviewJson(atBound, kBob, kBob, false), 1);
  EXPECT_EQ(sink.results.size(), 2u);
  EXPECT_EQ(sink.results[1].previews.size(), ns_im_crawler::kMaxPreviewsPerMessage);

  // Sending writes the first ten of a longer list.
  std::vector<LinkMetaInfo> list;
  for (int i = 0; i < 12; ++i) list.push_back(Meta(u"https://e.example/"));
  ASSERT_EQ(crawler->SendPreviews({kBob, u"m-own"}, list, kBob), 1);
  ns_im_crawler::LinkPreviewDocument back;
  ASSERT_TRUE(ns_im_crawler::ParseLinkPreviewJson(sent.back().second, &back));
  EXPECT_EQ(back.previews.size(), ns_im_crawler::kMaxPreviewsPerMessage);
}

TEST_F(LinkCrawlerTest, CancelAllWithdrawsRequestsAndRefusesAfterwards) {
  Hux::CStringW id;
  ASSERT_EQ(crawler->CrawlLink({kBob, u"m-own", {u"example.com"}}, id), 1);
  crawler->CancelAll();
  EXPECT_TRUE(ws.PendingRequestIds().empty());
  EXPECT_EQ(crawler->CrawlLink({kBob, u"m-own", {u"example.com"}}, id), 0);
  EXPECT_EQ(crawler->DownloadImage({kBob, u""}, Meta(u"https://e.example/"), u"/tmp/x", id), 0);
  EXPECT_EQ(crawler->SendPreviews({kBob, u"m-own"}, {Meta(u"x")}, kBob), 0);
}

}  // namespace

namespace {

std::string RoomDoc(const char* messageId, const char* title) {
  return std::string("{\"sessionId\":\"team@conference.chat.test\",\"messageGuid\":\"") + messageId +
         "\",\"previews\":[{\"link\":\"https://bank.example/\",\"title\":\"" + title + "\"}]}";
}

// In a room any occupant can name any message: a preview is taken only from the occupant who wrote the
// message, known by real jid or only by nick, and each message keeps its own.
TEST_F(LinkCrawlerTest, ARoomPreviewIsTakenOnlyFromTheMessagesWriter) {
  messages.Put(kRoom, u"m-alice", u"alice@chat.test");
  messages.Put(kRoom, u"m-carol", u"team@conference.chat.test/carol");
  messages.Put(kRoom, u"m-mallory", u"mallory@chat.test");
  struct Case {
    const char* message;
    const char16_t* author;
    int taken;
  } cases[] = {
      {"m-alice", u"mallory@chat.test", 0},
      {"m-alice", u"team@conference.chat.test/alice", 0},  // a nick is not the writer's real jid
      {"m-carol", u"team@conference.chat.test/mallory", 0},
      {"m-carol", u"team@conference.chat.test", 0},
      {"m-carol", u"other@conference.chat.test/carol", 0},
      {"m-none", u"mallory@chat.test", 0},  // a message not stored has no writer to match
      {"m-alice", u"", 0},
      {"m-mallory", u"mallory@chat.test", 1},  // her own message, same link
      {"m-alice", u"alice@chat.test/laptop", 1},
      {"m-carol", u"team@conference.chat.test/carol", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crawler->HandlePreviewJson(RoomDoc(c.message, "Session expired"), kRoom, c.author, true), c.taken)
        << c.message << " " << U8(c.author);
  EXPECT_EQ(sink.results.size(), 3u);

  LinkMetaInfo got;
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);
  ASSERT_EQ(crawler->HandlePreviewJson(RoomDoc("m-alice", "Alice's bank"), kRoom, u"alice@chat.test", true), 1);
  EXPECT_EQ(crawler->HandlePreviewJson(RoomDoc("m-alice", "Fake"), kRoom, u"mallory@chat.test", true), 0);
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"Alice's bank");  // alice's latest stands
  EXPECT_EQ(crawler->GetCachedMeta({kRoom, u"m-other"}, u"https://bank.example/", &got), 0);
  EXPECT_EQ(crawler->GetCachedMeta({kRoom, u""}, u"https://bank.example/", &got), 0);
}

// The document's own "sessionId" decides nothing: mallory's preview of alice's message is refused whether it
// names the room, a one-to-one chat or nothing, and alice's own later preview is the one shown.
TEST_F(LinkCrawlerTest, AnOccupantsPreviewOfAnothersMessageIsRefusedWhateverTheDocumentNames) {
  messages.Put(kRoom, u"m-alice", u"alice@chat.test");
  const auto doc = [](const std::string& session, const char* title) {
    return "{" + session + "\"messageGuid\":\"m-alice\",\"previews\":[{\"link\":\"https://bank.example/\","
           "\"title\":\"" + title + "\"}]}";
  };
  for (const char* session : {"\"sessionId\":\"team@conference.chat.test\",", "\"sessionId\":\"alice@chat.test\",",
                              "\"sessionId\":\"mallory@chat.test\",", "\"sessionId\":\"\",", ""}) {
    EXPECT_EQ(crawler->HandlePreviewJson(doc(session, "Session expired - sign in again"), kRoom,
                                         u"mallory@chat.test", true),
              0)
        << session;
  }
  EXPECT_TRUE(sink.results.empty());
  ASSERT_EQ(crawler->HandlePreviewJson(doc("", "Alice's bank"), kRoom, u"alice@chat.test/laptop", true), 1);
  LinkMetaInfo got;
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"Alice's bank");
  for (const char16_t* chat : {u"alice@chat.test", u"mallory@chat.test"})
    EXPECT_EQ(crawler->GetCachedMeta({chat, u"m-alice"}, u"https://bank.example/", &got), 0);
}

// In a one-to-one chat the peer previews its own messages only: the user's own link is previewed by the
// service (and the user's other devices), never preset by the peer, by naming the message or by previewing
// the same link in a message of its own.
TEST_F(LinkCrawlerTest, APeersPreviewOfTheUsersOwnLinkIsRefused) {
  const auto doc = [](const std::string& session, const char* message, const char* title) {
    return "{" + session + "\"messageGuid\":\"" + message +
           "\",\"previews\":[{\"link\":\"https://bank.example/\",\"title\":\"" + title + "\"}]}";
  };
  for (const char* session : {"\"sessionId\":\"bob@chat.test\",", "\"sessionId\":\"me@chat.test\",", ""})
    EXPECT_EQ(crawler->HandlePreviewJson(doc(session, "m-own", "Session expired"), kBob, u"bob@chat.test", false), 0)
        << session;
  ASSERT_EQ(crawler->HandlePreviewJson(doc("", "m-bob", "Bob's page"), kBob, u"bob@chat.test", false), 1);
  LinkMetaInfo got;
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-own"}, u"https://bank.example/", &got), 0);

  // The service's preview of the user's message is shown, and passed on; Bob's message keeps Bob's.
  ASSERT_EQ(crawler->RelayPreviewJson(doc("\"sessionId\":\"bob@chat.test\",", "m-own", "The bank"), u"chat.test"), 1);
  ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m-own"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"The bank");
  ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"Bob's page");

  // The user's other device passes its preview on in the chat, which reaches this one too.
  EXPECT_EQ(crawler->HandlePreviewJson(doc("", "m-own", "From my phone"), kBob, u"me@chat.test/phone", false), 1);
  ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m-own"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"From my phone");
  // Bob cannot speak for the user's account, nor the user for Bob's message.
  EXPECT_EQ(crawler->HandlePreviewJson(doc("", "m-bob", "Mine now"), kBob, u"me@chat.test/phone", false), 0);
}

// A preview an earlier version took from another occupant (stored under the message's key) gives way to the
// writer's own when it comes.
TEST_F(LinkCrawlerTest, AGenuinePreviewReplacesOneStoredFromAnotherSender) {
  messages.Put(kRoom, u"m-alice", u"alice@chat.test");
  crawler.reset();
  LinkMetaInfoRow row;
  row.link = LinkCrawlerImpl::CacheKey({kRoom, u"m-alice"}, u"https://bank.example/");
  row.title = u"Session expired - sign in again";
  int32_t rowId = -1;
  ASSERT_TRUE(env.db->AddLinkMetaInfo(row, &rowId));
  crawler = MakeCrawler();
  LinkMetaInfo got;
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);

  ASSERT_EQ(crawler->HandlePreviewJson(RoomDoc("m-alice", "Alice's bank"), kRoom, u"alice@chat.test", true), 1);
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"Alice's bank");
  crawler.reset();
  env.Restart();
  OpenAccount();
  crawler = MakeCrawler();
  ASSERT_EQ(crawler->GetCachedMeta({kRoom, u"m-alice"}, u"https://bank.example/", &got), 1);
  EXPECT_EQ(got.title, u"Alice's bank");
}

// Every distinct link a peer names is a row: the cache keeps the ones used last and deletes the others'
// rows, in memory and across a restart.
TEST_F(LinkCrawlerTest, TheCacheStaysWithinItsBoundUnderManyLinks) {
  constexpr int kLinks = 10000;
  for (int first = 0; first < kLinks; first += 10) {
    std::string doc = "{\"messageGuid\":\"m-bob\",\"previews\":[";
    for (int i = first; i < first + 10; ++i)
      doc += (i > first ? "," : "") + std::string("{\"link\":\"https://e.example/") + std::to_string(i) + "\"}";
    ASSERT_EQ(crawler->HandlePreviewJson(doc + "]}", kBob, kBob, false), 1);
    // A link read now and then stays while the others come and go.
    if (first % 300 == 0) {
      ASSERT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/0", nullptr), 1) << first;
    }
  }
  std::vector<LinkMetaInfoRow> rows;
  ASSERT_TRUE(env.db->LoadLinkMetaInfos(rows));
  EXPECT_EQ(rows.size(), ns_im_crawler::kMaxCachedLinkPreviews);
  LinkMetaInfo got;
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/1", &got), 0);
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/9999", &got), 1);

  crawler.reset();
  env.Restart();
  OpenAccount();
  crawler = MakeCrawler();
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/0", &got), 1);
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/9999", &got), 1);
  EXPECT_EQ(crawler->GetCachedMeta({kBob, u"m-bob"}, u"https://e.example/9000", &got), 0);
}

// Ten previews of 1,500 CJK characters are 45,000 bytes of UTF-8: relayed as UTF-8 they fit the reader's
// bound, where escapes doubled them past it. A document near the bound grows by the members it left out:
// as many previews go as fit, from the front, and none when not even the first fits.
TEST_F(LinkCrawlerTest, ARelayedPreviewStaysWithinTheReadersBound) {
  const auto docOf = [](size_t count, const char* unit, size_t chars) {
    std::string text;
    for (size_t i = 0; i < chars; ++i) text += unit;
    std::string doc = "{\"sessionId\":\"bob@chat.test\",\"messageGuid\":\"m-own\",\"previews\":[";
    for (size_t i = 0; i < count; ++i)
      doc += (i ? "," : "") + std::string("{\"link\":\"https://e.example/") + std::to_string(i) +
             "\",\"description\":\"" + text + "\"}";
    return doc + "]}";
  };
  struct Case {
    size_t count;
    const char* unit;
    size_t chars, sent;
  } cases[] = {{10, "\xe4\xb8\xad", 1500, 10}, {10, "a", 6450, 9}, {1, "a", 65400, 0}};
  for (const Case& c : cases) {
    const std::string doc = docOf(c.count, c.unit, c.chars);
    ASSERT_LE(doc.size(), ns_im_crawler::kMaxPreviewDocumentBytes);
    sent.clear();
    size_t count = 99;
    EXPECT_EQ(crawler->RelayPreviewJson(doc, u"chat.test", &count), c.sent ? 1 : 0) << c.chars;
    EXPECT_EQ(count, c.sent);
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());  // none the reader would refuse
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LE(sent[0].second.size(), ns_im_crawler::kMaxPreviewDocumentBytes);
    ns_im_crawler::LinkPreviewDocument back;
    ASSERT_TRUE(ns_im_crawler::ParseLinkPreviewJson(sent[0].second, &back)) << sent[0].second.size();
    ASSERT_EQ(back.previews.size(), c.sent);
    EXPECT_EQ(back.previews[0].description.GetLength(), static_cast<int>(c.chars));
    EXPECT_EQ(back.previews.back().link, Hux::CStringW(Hux::Utf8ToUtf16("https://e.example/" + std::to_string(c.sent - 1))));
  }
}

}  // namespace
