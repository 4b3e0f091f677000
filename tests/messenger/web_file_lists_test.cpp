// The web service's file lists through the messenger: searches and content queries go out through the file
// service, their answers reach the user interface (a search's unknown files stored, known ones kept), an
// answer without result is told as -1, and a file's new name from the service is applied as a base name.

#include <gmock/gmock.h>

#include <string>

#include "messenger_fakes.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/file_query_result.h"

namespace messenger_test {
namespace {

class ListHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

class ListUI : public RecordingUI {
 public:
  void OnFileQueryResult(const Hux::CStringW& a, int32_t code, const WebFileShareList& list) override {
    std::string line = "search " + U8(a) + " " + std::to_string(code) + " @" + std::to_string(list.value);
    for (const WebFileShareEntry& e : list.entries) {
      line += " " + U8(e.webFileId) + ":" + U8(e.name) + ":" + std::to_string(e.groups.size());
    }
    calls.push_back(line);
  }
  void OnFileQueryResultEx(const Hux::CStringW& a, int32_t code, const WebFileList& list) override {
    std::string line = "content " + U8(a) + " " + std::to_string(code) + " @" + std::to_string(list.value);
    for (const WebFileListEntry& e : list.entries) {
      line += " [";
      for (const Hux::CStringW& text : e.texts) line += U8(text) + ",";
      line += std::to_string(e.value) + "," + std::to_string(e.pairs.size()) + "]";
    }
    calls.push_back(line);
  }
  void OnFileInfoFromApp(int32_t b, const Hux::CStringW& a, const Hux::CStringW& id,
                         const Hux::CStringW& name) override {
    calls.push_back("renamed " + std::to_string(b) + " " + U8(a) + " " + U8(id) + " " + U8(name));
  }
};

std::unique_ptr<QV_webservice::FileQueryItem> Item(const char16_t* id, const char16_t* name) {
  auto item = std::make_unique<QV_webservice::FileQueryItem>();
  item->webFileId = id;
  item->ownerJid = kPeer;
  item->name = name;
  item->size = 42;
  item->flags = 1;
  return item;
}

class WebFileListsTest : public MessengerTest {
 protected:
  void SetUp() override {
    messenger_->Init(&lhost_, 1, nullptr, nullptr, &content_);
    messenger_->SetMsgUI(&lui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    content_.Start();
    lui_.calls.clear();
  }
  hux_test::FakeFileService& Files() { return lhost_.web.file_service(); }
  IKeluFile* Listed(const char16_t* id, const char16_t* name) {
    auto* file = new CKeluRawFile(Hux::CStringW());
    file->SetWebFileId(id);
    file->SetFileName(name);
    file->SetOwnerJid(kMe);
    EXPECT_EQ(Data().AddSharedFile(file), 1);
    return Data().GetFileByWebId(id);
  }

  ListHost lhost_;
  ListUI lui_;
  MSGFileContentMgr content_;
};

TEST_F(WebFileListsTest, SearchesGoOutOnlyWhenSignedInWithTheirWordsAndTheNextPageNamesItsCursor) {
  FileWebSearchRecord record;
  record.secondText = u"plan";
  record.firstText = u"page-2";
  record.firstValue = 7;
  record.picturesOnly = 1;
  Hux::CStringW id;
  EXPECT_EQ(content_.SearchFilesOnWeb(record, id), 0) << "not signed in";
  Connect();
  ASSERT_EQ(content_.SearchFilesOnWeb(record, id), 1);
  ASSERT_EQ(Files().searches.size(), 1u);
  const QV_webservice::FileSearchParam first = Files().searches[0].first;
  EXPECT_EQ(first.kind, 2);
  EXPECT_EQ(first.userJid, Hux::CStringW(kMe));
  EXPECT_TRUE(first.cursor.IsEmpty()) << "only the next page names its cursor";
  EXPECT_EQ(first.text, Hux::CStringW(u"plan"));
  EXPECT_EQ(first.firstValue, 7);
  EXPECT_EQ(first.extensions.size(), 4u);
  EXPECT_EQ(id, Files().lastId);

  ASSERT_EQ(content_.SearchFilesOnWebMore(record, id), 1);
  EXPECT_EQ(Files().searches[1].first.kind, 1);
  EXPECT_EQ(Files().searches[1].first.cursor, Hux::CStringW(u"page-2"));

  FileWebSearchRecord noCursor;
  noCursor.secondText = u"plan";
  EXPECT_EQ(messenger_->SearchFilesOnWebMore(noCursor, id), 0);
  FileWebSearchRecord noWords;
  EXPECT_EQ(messenger_->SearchFilesOnWeb(noWords, id), 0);
  EXPECT_EQ(Files().searches.size(), 2u);
}

// A search's answer: files the list does not hold are stored with their shares (the name a base name),
// a listed file keeps its entry, a null entry is skipped; the user interface hears every file found.
TEST_F(WebFileListsTest, SearchAnswerStoresUnknownFilesKeepsListedOnesAndTellsAll) {
  Listed(u"wf-known", u"mine.txt");
  QV_webservice::FileQueryResult result;
  result.value = 9;
  auto found = Item(u"wf-new", u"../../etc/passwd");
  found->shares = {{u"room@conference.kelu.example", 1700000000000}};
  found->attributes = {2};
  found->groups = {{1, u"room", {{u"k", u"v"}}}};
  result.shared[u"wf-new"] = std::move(found);
  result.shared[u"wf-known"] = Item(u"wf-known", u"renamed.txt");
  result.shared[u"wf-null"] = nullptr;

  messenger_->OnFileQueryAnswer(u"q-1", 0, &result);
  ASSERT_FALSE(lui_.calls.empty());
  EXPECT_EQ(lui_.calls.back(), "search q-1 0 @9 wf-known:renamed.txt:0 wf-new:../../etc/passwd:1");
  IKeluFile* stored = Data().GetFileByWebId(u"wf-new");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(U8(stored->GetFileName()), "passwd");
  EXPECT_EQ(stored->GetOwnerJid(), Hux::CStringW(kPeer));
  ASSERT_NE(stored->GetShareInfo(), nullptr);
  EXPECT_EQ(stored->GetShareInfo()->GetActionCount(), 1u);
  EXPECT_EQ(U8(Data().GetFileByWebId(u"wf-known")->GetFileName()), "mine.txt");
  EXPECT_EQ(Data().GetFileByWebId(u"wf-null"), nullptr);
}

// Both answers: without a result -1 with an empty list; an error code passed on with an empty list and
// nothing stored.
TEST_F(WebFileListsTest, AnswersWithoutResultOrWithAnErrorAreToldEmpty) {
  QV_webservice::FileQueryResult result;
  result.value = 3;
  result.shared[u"wf-x"] = Item(u"wf-x", u"x.txt");
  result.items.push_back(Item(u"wf-x", u"x.txt"));
  messenger_->OnFileQueryAnswer(u"q", 0, nullptr);
  messenger_->OnFileQueryAnswerEx(u"q", 0, nullptr);
  messenger_->OnFileQueryAnswer(u"q", 5, &result);
  messenger_->OnFileQueryAnswerEx(u"q", 5, &result);
  EXPECT_THAT(lui_.calls, testing::ElementsAre("search q -1 @0", "content q -1 @0", "search q 5 @0", "content q 5 @0"));
  EXPECT_EQ(Data().GetFileByWebId(u"wf-x"), nullptr);
}

TEST_F(WebFileListsTest, ContentQueryIsCopiedWhenValidAndItsAnswerListsEveryFile) {
  struct Case {
    const char* what;
    FileContentQuery query;
    int sent;
  };
  FileContentQuery valid;
  valid.text = u"budget";
  valid.first = 0;
  valid.second = 20;
  valid.entries = {{1, 2, u"session", u""}};
  FileContentQuery noText = valid;
  noText.text.Empty();
  FileContentQuery negative = valid;
  negative.second = -1;
  FileContentQuery badEntry = valid;
  badEntry.entries.push_back({-1, 0, u"x", u""});
  FileContentQuery entryWithoutText = valid;
  entryWithoutText.entries.push_back({0, 0, u"", u"y"});
  const Case cases[] = {{"valid", valid, 1},
                        {"no text", noText, 0},
                        {"negative value", negative, 0},
                        {"negative entry value", badEntry, 0},
                        {"entry without text", entryWithoutText, 0}};
  for (const Case& c : cases) {
    Hux::CStringW id;
    const size_t before = Files().contentQueries.size();
    EXPECT_EQ(messenger_->QueryFileContent(c.query, &id), c.sent) << c.what;
    EXPECT_EQ(Files().contentQueries.size(), before + c.sent) << c.what;
  }
  const QV_webservice::FileContentQueryParam& param = Files().contentQueries.front().first;
  EXPECT_EQ(param.text, Hux::CStringW(u"budget"));
  EXPECT_EQ(param.second, 20);
  ASSERT_EQ(param.entries.size(), 1u);
  EXPECT_EQ(param.entries[0].second, 2);
  EXPECT_EQ(param.entries[0].text1, Hux::CStringW(u"session"));

  QV_webservice::FileQueryResult result;
  result.value = 1;
  auto item = Item(u"wf-1", u"a.txt");
  item->text4 = u"t4";
  item->text6 = u"t6";
  item->pairs = {{u"line", u"budget 2026"}};
  result.items.push_back(std::move(item));
  result.items.push_back(nullptr);
  messenger_->OnFileQueryAnswerEx(u"q-2", 0, &result);
  EXPECT_EQ(lui_.calls.back(), "content q-2 0 @1 [wf-1,peer@kelu.example,a.txt,t4,,t6,42,1]");
  EXPECT_EQ(Data().GetFileByWebId(u"wf-1"), nullptr) << "a content query stores nothing";
}

TEST_F(WebFileListsTest, RenameAnswerRenamesAsABaseNameClearsTheRequestMarkAndTellsTheUI) {
  IKeluFile* file = Listed(u"wf-r", u"old.txt");
  ASSERT_NE(file, nullptr);
  file->SetPendingMark2(true);
  messenger_->OnFileRenameAnswer(u"a", 0, u"wf-r", u"../new.txt");
  file = Data().GetFileByWebId(u"wf-r");
  EXPECT_EQ(U8(file->GetFileName()), "new.txt");
  EXPECT_FALSE(file->HasPendingMark2());
  EXPECT_EQ(lui_.calls.back(), "renamed 0 a wf-r new.txt");
}

// The service's JSON as the module reads it: null and mistyped entries, codes out of range and negative sizes
// are left out; a document past its bounds is no answer.
TEST(FileQueryResultJsonTest, ReadsWhatItCanAndRefusesDocumentsPastTheirBounds) {
  QV_webservice::FileQueryResult result;
  ASSERT_TRUE(QV_webservice::ReadFileQueryResultJson(
      R"({"value": 4, "files": [null, {"id": "wf-1", "size": -3, "attributes": [0, 2, 7], "name": 5,
          "shares": [{"session": ""}, {"session": "s", "time": 9}], "pairs": [["k", "v"], ["x"]]}],
          "shared": {"wf-2": {"id": "wf-2", "groups": [{"value": 1, "text": "g", "pairs": [["a", "b"]]}, 3]},
                     "wf-3": null}})",
      &result));
  EXPECT_EQ(result.value, 4);
  ASSERT_EQ(result.items.size(), 2u);
  EXPECT_EQ(result.items[0], nullptr);
  const QV_webservice::FileQueryItem& item = *result.items[1];
  EXPECT_EQ(item.size, 0);
  EXPECT_TRUE(item.name.IsEmpty());
  EXPECT_THAT(item.attributes, testing::ElementsAre(2));
  ASSERT_EQ(item.shares.size(), 1u);
  EXPECT_EQ(item.shares[0].shareTime, 9);
  EXPECT_EQ(item.pairs.size(), 1u);
  ASSERT_EQ(result.shared.size(), 2u);
  EXPECT_EQ(result.shared[u"wf-2"]->groups.size(), 1u);
  EXPECT_EQ(result.shared[u"wf-3"], nullptr);

  std::string many = R"({"files": [)";
  for (int i = 0; i < 2049; ++i) many += i ? ",null" : "null";
  many += "]}";
  const char* refused[] = {"[]", R"({"files": {}})", R"({"shared": []})", "{", many.c_str()};
  for (const char* text : refused) {
    QV_webservice::FileQueryResult untouched;
    untouched.value = 7;
    EXPECT_FALSE(QV_webservice::ReadFileQueryResultJson(text, &untouched)) << std::string(text).substr(0, 20);
    EXPECT_EQ(untouched.value, 7);
  }
}

}  // namespace
}  // namespace messenger_test
