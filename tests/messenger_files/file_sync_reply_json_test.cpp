// The web service's file-information answer as the messenger reads it: what it writes reads back the same,
// malformed files are left out, and a document beyond the bounds or of the wrong shape is no answer.

#include "messenger_files/file_sync_reply_json.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/string_convert.h"

namespace ns_kelu_messager {
namespace {

// Fills each field with its own value, so that two swapped fields would not compare equal by
// chance.
TEST(FileSyncReplyJsonTest, WrittenAnswerReadsBackWithEveryField) {
  FileSyncItem item;
  item.fileId = u"wf-1";
  item.ownerJid = u"ann@kelu.example";
  item.text2 = u"Q4 \u00fcbersicht.txt";
  item.text3 = u"note";
  // The size needs more than 32 bits. Cut to 32 bits it would read back as 0.
  item.fileSize = int64_t{5} << 32;
  item.itemTime = 1700000000123;
  item.secondTime = 1700000000999;
  item.value = -3;
  // Two separate bits, 18 together, which must come back unchanged both in the item and in the
  // reply.
  item.flags = 2 | 16;
  item.attributes = {{u"", 2}, {u"", 5}};
  item.shares = {{u"bob@kelu.example", 1700000000500}};
  FileSyncReplyDocument doc;
  // The document keeps the parsed items, so it has to outlive the reference taken below.
  ASSERT_TRUE(doc.Parse(FileSyncReplyDocument::Write({item})));
  ASSERT_EQ(doc.Items().size(), 1u);
  const FileSyncItem& back = doc.Items()[0];
  EXPECT_EQ(back.fileId, item.fileId);
  EXPECT_EQ(back.ownerJid, item.ownerJid);
  EXPECT_EQ(back.text2, item.text2);
  EXPECT_EQ(back.text3, item.text3);
  EXPECT_EQ(back.fileSize, item.fileSize);
  EXPECT_EQ(back.itemTime, item.itemTime);
  EXPECT_EQ(back.secondTime, item.secondTime);
  EXPECT_EQ(back.value, item.value);
  EXPECT_EQ(back.flags, item.flags);
  EXPECT_EQ(back.attributes, item.attributes);
  ASSERT_EQ(back.shares.size(), 1u);
  EXPECT_EQ(back.shares[0].sessionId, item.shares[0].sessionId);
  EXPECT_EQ(back.shares[0].shareTime, item.shares[0].shareTime);
  // The reply offers the same items by file id, through getters instead of plain fields.
  const FileSyncReply reply = doc.Reply();
  ASSERT_EQ(reply.count(u"wf-1"), 1u);
  EXPECT_EQ(reply.at(u"wf-1")->GetFlags(), item.flags);
  EXPECT_EQ(reply.at(u"wf-1")->GetFileSize(), item.fileSize);
}

TEST(FileSyncReplyJsonTest, BadFilesAreLeftOutAndBadDocumentsRefused) {
  struct Case {
    std::string text;
    bool parsed;
    size_t files;
  };
  // Builds one file with 1025 shares followed by a plain one. The second file shows that going
  // over the share limit costs only the file concerned, not the document.
  const std::string manyShares = [] {
    std::string shares;
    for (int i = 0; i < 1025; ++i) shares += std::string(i ? "," : "") + "{\"session\":\"s\",\"time\":1}";
    return "{\"files\":[{\"id\":\"wf-1\",\"shares\":[" + shares + "]},{\"id\":\"wf-2\"}]}";
  }();
  // A missing list of files is a valid empty answer. In the mixed list, the entry without an id,
  // the number, the null and the empty id are dropped, which leaves wf-1. A list of the wrong
  // type, an array at the top, cut-off text, empty text and text after the end refuse the whole
  // document.
  const Case cases[] = {
      {"{}", true, 0},
      {"{\"files\": []}", true, 0},
      {"{\"files\": [{\"name\": \"no id\"}, 3, null, {\"id\": \"\"}, {\"id\": \"wf-1\"}]}", true, 1},
      {"{\"files\": [{\"id\": \"wf-1\", \"size\": -5, \"time\": \"soon\", \"attributes\": [0, 7, \"2\", 3]}]}", true,
       1},
      {manyShares, true, 1},  // a file with too many shares is left out
      {"{\"files\": {\"id\": \"wf-1\"}}", false, 0},
      {"[]", false, 0},
      {"{\"files\": [", false, 0},
      {"", false, 0},
      {"{\"files\": [{\"id\": \"wf-1\"}]} trailing", false, 0},
  };
  for (const Case& c : cases) {
    // Shortened because the text with many shares would flood the failure output.
    SCOPED_TRACE(c.text.substr(0, 80));
    FileSyncReplyDocument doc;
    EXPECT_EQ(doc.Parse(c.text), c.parsed);
    // A refused document must hold no items either, not those read before the error.
    EXPECT_EQ(doc.Items().size(), c.files);
  }
  FileSyncReplyDocument doc;
  ASSERT_TRUE(doc.Parse("{\"files\": [{\"id\": \"wf-1\", \"size\": -5, \"attributes\": [0, 7, 3]}]}"));
  // A negative size becomes 0 and does not cost the file its place.
  EXPECT_EQ(doc.Items()[0].fileSize, 0);
  // Of the attributes 0, 7 and 3 only the 3 is accepted; the other two are dropped one by one.
  ASSERT_EQ(doc.Items()[0].attributes.size(), 1u);
  EXPECT_EQ(doc.Items()[0].attributes[0].second, 3);
}

}  // namespace
}  // namespace ns_kelu_messager
