// The messenger's small helpers, a decrypted picture's preview file, and the safe base name of a peer's file name.

#include "messenger/messenger_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/file.h"
#include "hux/string_convert.h"
#include "e2e/message_send_record.h"
#include "messenger/messenger.h"
#include "messenger_files/kelu_file_kinds.h"
#include "scoped_data_dir.h"
#include "scoped_random.h"

namespace {

using namespace ns_kelu_messager;

// Both bounds are included, so 60 to 120 holds 61 values. The scripted draws show the wrap: 0
// gives 60, 60 gives 120, and 61 comes round to 60 again. An empty or reversed range gives 0,
// which may lie outside the bounds, as with 5 to 5.
TEST(MessengerHelpersTest, RandomInRangeStaysInsideItsBounds) {
  hux_test::ScopedRandom random({0, 60, 61, 1000});
  EXPECT_EQ(CKeluMessenger::RandomInRange(60, 120), 60u);
  EXPECT_EQ(CKeluMessenger::RandomInRange(60, 120), 120u);
  EXPECT_EQ(CKeluMessenger::RandomInRange(60, 120), 60u);
  EXPECT_EQ(CKeluMessenger::RandomInRange(5, 5), 0u);
  EXPECT_EQ(CKeluMessenger::RandomInRange(9, 3), 0u);
}

// The split is at the first colon, so a:b:c gives "a" and "b:c". With no colon, or nothing after
// it, the answer is 0.
TEST(MessengerHelpersTest, SplitsAndIntegerTexts) {
  Hux::CStringW left = u"L";
  Hux::CStringW right = u"R";
  EXPECT_EQ(SplitAtColon(u"12:", &left, &right), 0);
  EXPECT_EQ(SplitAtColon(u"12", &left, &right), 0);
  // The refused calls above must leave the outputs as they were; the later check of "a|b:c" shows
  // that an accepted one writes both.
  EXPECT_EQ(left, Hux::CStringW(u"L"));
  EXPECT_EQ(SplitAtColon(u"a:b:c", &left, &right), 1);
  EXPECT_EQ(left + u"|" + right, Hux::CStringW(u"a|b:c"));
  struct Case {
    const char16_t* text;
    int result;
    int64_t a, b;
  };
  // The value 9000000000 does not fit in 32 bits, so this row fails if a half is ever parsed as a
  // plain int. The outputs are compared only in rows that succeed.
  const Case cases[] = {
      {u"12:34", 1, 12, 34}, {u"12:", 0, 0, 0}, {u"x:34", 0, 0, 0}, {u"-5:9000000000", 1, -5, 9000000000}};
  for (const Case& c : cases) {
    int64_t a = 0;
    int64_t b = 0;
    EXPECT_EQ(ParseInt64Pair(c.text, &a, &b), c.result) << Hux::Utf16ToUtf8(c.text);
    if (c.result) {
      EXPECT_EQ(std::to_string(a) + ":" + std::to_string(b), std::to_string(c.a) + ":" + std::to_string(c.b));
    }
  }
  // An empty text is refused before the output is written, so even a null output pointer is
  // accepted here.
  EXPECT_EQ(ParseInt64Text(u"", nullptr), 0);
}

// The size limit is inclusive: 61440 bytes, which is 60 * 1024, still counts as small and one byte
// more does not.
TEST(MessengerHelpersTest, SmallPictureRecordsAndPictureTypes) {
  MessageSendRecord record;
  record.kind = 1;
  record.localPath = u"/p.jpg";
  record.fileSize = 61440;
  EXPECT_EQ(IsSmallPictureRecord(record), 1);
  record.fileSize = 61441;
  EXPECT_EQ(IsSmallPictureRecord(record), 0);
  // Of the listed types just 1, 5 and 6 qualify; 0, 2 and 10 stand for the values around them that
  // must not.
  for (int type : {0, 1, 2, 5, 6, 10}) EXPECT_EQ(IsAutoDownloadPictureType(type), type == 1 || type == 5 || type == 6);
}

// Both slash and backslash separate folders, and the part after the last one is kept. Nothing is
// left for "a/", and "." and ".." are refused, so callers must be ready for an empty name. A name
// of 500 units comes out at exactly kMaxBaseNameUnits.
TEST(MessengerHelpersTest, SafeBaseNameKeepsOneHarmlessComponent) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {{u"a.jpg", u"a.jpg"}, {u"../../etc/passwd", u"passwd"},
                        {u"..", u""},         {u"dir\\..\\x.png", u"x.png"},
                        {u"a/", u""},         {u"/.", u""}};
  for (const Case& c : cases) EXPECT_EQ(SafeBaseName(c.in), Hux::CStringW(c.out)) << Hux::Utf16ToUtf8(c.in);
  EXPECT_EQ(SafeBaseName(Hux::CStringW(std::u16string(500, u'x'))).GetLength(), kMaxBaseNameUnits);
}

// WriteBytesToFile records the path and the downloaded mark only once the bytes are on disk. The
// first write fails because its folder does not exist, and leaves both unset; the second uses the
// same picture object, so a failure does not stand in the way of another try. The size 5 is the
// length of "bytes".
TEST(MessengerHelpersTest, PreviewThatCouldNotBeWrittenIsNotDownloaded) {
  hux_test::ScopedDataDir dir;
  CKeluPictureFile picture(u"s@x", kFileTypeJpeg);
  const Hux::CStringW missing = Hux::CFileName::Join(dir.wpath(), u"no/such/folder/p.jpg");
  EXPECT_EQ(CKeluMessenger::WriteBytesToFile(&picture, "bytes", missing), 0);
  EXPECT_FALSE(picture.IsPreviewDownloaded());
  EXPECT_NE(picture.GetPreviewPath(), missing);
  const Hux::CStringW path = Hux::CFileName::Join(dir.wpath(), u"p.jpg");
  EXPECT_EQ(CKeluMessenger::WriteBytesToFile(&picture, "bytes", path), 1);
  EXPECT_TRUE(picture.IsPreviewDownloaded());
  EXPECT_EQ(picture.GetPreviewPath(), path);
  EXPECT_EQ(Hux::CFileName::GetFileSize(path), 5);
}

}  // namespace

namespace ns_kelu_messager {
namespace {

// The name is taken only if the text is a JSON object and its screenname member is a string. A
// number, an array or plain text gives an empty name, and so does an ordinary greeting such as
// "hello, add me".
TEST(ScreenNameTest, OnlyAStringMemberOfAJsonObjectNamesTheRequester) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // Here the outer object is well formed and the depth sits in the value, so the member lookup
  // alone does not settle it; the 200 levels must be refused too.
  const std::string nestedName = "{\"screenname\":" + std::string(200, '[') + std::string(200, ']') + "}";
  struct Case {
    std::string text;
    const char16_t* name;
  };
  const Case cases[] = {
      {"{\"screenname\":\"Pat Lee\"}", u"Pat Lee"},
      {"{\"screenname\":\"\\u00e9\"}", u"\u00e9"},
      {"{\"screenname\":7}", u""},
      {"[\"screenname\"]", u""},
      {"hello, add me", u""},
      {"", u""},
      // Nesting past any reader's stack: refused, never thrown.
      {deep, u""},
      {nestedName, u""},
  };
  for (const Case& c : cases) {
    // The deep case is 10000 characters long, so the trace shows just its first 40.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(ScreenNameOf(Hux::FromUtf8(c.text.c_str())), Hux::CStringW(c.name));
  }
}

}  // namespace
}  // namespace ns_kelu_messager
