/*
 * Checks how stored rows become file objects and how those objects are written back to rows. A
 * file row picks the class by its type number, a share row by its extension. Given an info
 * container, a new file binds to the download and share info of its web id, so files of one id
 * show one state; with a null container no infos are bound. The caller owns each created file,
 * held here in a unique_ptr.
 */
#include "messenger_files/file_factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "file_test_helpers.h"
#include "messenger_files/kelu_file_kinds.h"
#include "scoped_data_dir.h"

namespace ns_kelu_messager {
namespace {

TEST(FileFactoryTest, FileRowsMakeTheClassAndStateOfTheirKind) {
  // Loading may change the stored state: 1 comes back as 3 and 10 as 12, while 4 stays. State 13
  // stays 13 without a downloaded preview and becomes 16 with one. Types 7, 0 and -1 make no file,
  // and their expectedState is not read.
  struct Case {
    int32_t type;
    int32_t state;
    int32_t previewDownloaded;
    bool made;
    int32_t expectedState;
  } cases[] = {
      {1, 1, 0, true, 3}, {4, 10, 0, true, 12}, {5, 13, 0, true, 13}, {1, 13, 1, true, 16}, {2, 10, 0, true, 12},
      {3, 4, 0, true, 4}, {100, 1, 0, true, 3}, {7, 0, 0, false, 0},  {0, 0, 0, false, 0},  {-1, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " state " << c.state);
    FileInfoRow row;
    row.file_type = c.type;
    row.transfer_state = c.state;
    row.preview_downloaded = c.previewDownloaded;
    row.session_id = u"room@conf";
    row.file_name = u"a.bin";
    row.file_size = 10;
    row.transferred_size = 50;
    row.media_value_a = 3;
    row.media_value_b = 4;
    std::unique_ptr<IKeluFile> f(CreateFileFromFileRow(row, nullptr));
    // Asserted before the skip, so a missing file of a known type fails here instead of passing
    // unnoticed.
    ASSERT_EQ(f != nullptr, c.made);
    if (!f) continue;
    EXPECT_EQ(f->GetFileType(), c.type);
    EXPECT_EQ(f->GetSourceKind(), kSourceFileRow);
    EXPECT_EQ(f->GetSessionId(), Hux::CStringW(u"room@conf"));
    EXPECT_EQ(f->GetTransferState(), c.expectedState);
    EXPECT_EQ(f->GetTransferredSize(), 10u);  // capped at the file size
    // Types 1, 4 and 5 are the picture kinds; type 100 answers null to all three casts.
    EXPECT_EQ(f->AsPictureFile() != nullptr, c.type == 1 || c.type == 4 || c.type == 5);
    EXPECT_EQ(f->AsAudioFile() != nullptr, c.type == 2);
    EXPECT_EQ(f->AsVideoFile() != nullptr, c.type == 3);
    // The media values are checked only where the class has them; the cast skips the other kinds.
    if (auto* m = dynamic_cast<CKeluMediaFile*>(f.get())) {
      EXPECT_EQ(m->GetMediaValue1(), 3);
      EXPECT_EQ(m->GetMediaValue2(), 4);
    }
  }
}

TEST(FileFactoryTest, ShareRowsMakePicturesOrRawFilesByExtension) {
  // Case does not matter: "JPG" and "JpEg" both give type 1. Audio, video and empty extensions all
  // fall to the raw type 100.
  struct Case {
    const char16_t* extension;
    int32_t type;
  } cases[] = {{u"JPG", 1}, {u"JpEg", 1}, {u"png", 4}, {u"GIF", 5}, {u"mp3", 100}, {u"mp4", 100}, {u"", 100}};
  for (const Case& c : cases) {
    FileShareRow row;
    row.extension = c.extension;
    // Every row has the same name ending in png, so a factory that looked at the name would make
    // type 4 for all. An empty extension must still give 100 and not fall back to the name.
    row.file_name = u"x.png";
    // Marks 1 and 8 together satisfy HasPendingMark8(); 16 is the fifth bit counted from one, the
    // one HasAttribute5() reads.
    row.mark_set = 1 | 8;
    row.attribute_set = 16;
    std::unique_ptr<IKeluFile> f(CreateFileFromShareRow(row, nullptr));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFileType(), c.type) << Hux::CFileName::ToNative(c.extension);
    EXPECT_EQ(f->GetSourceKind(), kSourceShareRow);
    EXPECT_TRUE(f->GetSessionId().IsEmpty());
    EXPECT_EQ(f->GetFileExtension(), Hux::CStringW(c.extension));  // the row's extension wins over the name's
    EXPECT_TRUE(f->HasPendingMark8());
    EXPECT_TRUE(f->HasAttribute5());
  }
}

// Uses one row of each sort, so the sharing must work across both creation paths and not just
// between files of one path.
TEST(FileFactoryTest, FilesOfOneWebIdSeeOneState) {
  FakeFileInfoContainer container;
  FileInfoRow message;
  message.file_type = 1;
  message.web_file_id = u"w1";
  // Both sizes are 100, so the 60 set below is under the cap on the transferred size.
  message.file_size = 100;
  FileShareRow listed;
  listed.extension = u"jpg";
  listed.web_file_id = u"w1";
  listed.file_size = 100;
  std::unique_ptr<IKeluFile> a(CreateFileFromFileRow(message, &container));
  std::unique_ptr<IKeluFile> b(CreateFileFromShareRow(listed, &container));
  ASSERT_NE(a->GetDownloadInfo(), nullptr);
  // Pointer equality, not equal contents: the two files are separate objects over one info, which
  // is why a value set through a is read through b.
  EXPECT_EQ(a->GetDownloadInfo(), b->GetDownloadInfo());
  EXPECT_EQ(a->GetShareInfo(), b->GetShareInfo());
  a->SetTransferState(kDownloadRunning);
  a->SetTransferredSize(60);
  EXPECT_EQ(b->GetTransferState(), kDownloadRunning);
  EXPECT_EQ(b->GetTransferredSize(), 60u);
}

// A file row stored without a download info of its own (as older builds wrote them) fills the info of its web
// id only while that info is new and empty; an info that holds something, or was stored, stays as it is.
TEST(FileFactoryTest, AFileRowFillsOnlyANewEmptyInfoOfItsWebId) {
  FakeFileInfoContainer container;
  IKeluFileDownloadInfo* stored = container.GetFileDownloadInfo(u"stored");
  // A row id marks the info as stored. Its paths are still empty, so this case shows that
  // emptiness alone does not let a row fill it.
  stored->SetRowId(5);
  FileInfoRow row;
  row.file_type = 1;
  row.local_path = u"/pictures/a.jpg";
  row.preview_path = u"/pictures/a-preview.jpg";
  row.downloaded = 1;
  row.transfer_state = 4;
  struct Case {
    const char16_t* webId;
    const char16_t* path;  // the info's local path afterwards
  } cases[] = {{u"new", u"/pictures/a.jpg"}, {u"stored", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Hux::CFileName::ToNative(c.webId));
    row.web_file_id = c.webId;
    std::unique_ptr<IKeluFile> f(CreateFileFromFileRow(row, &container));
    ASSERT_EQ(f->GetDownloadInfo(), container.GetFileDownloadInfo(c.webId));
    EXPECT_EQ(f->GetDownloadInfo()->GetLocalPath(), Hux::CStringW(c.path));
    // The file reads its path through the bound info. For "stored" it is therefore empty, although
    // the row itself carries /pictures/a.jpg.
    EXPECT_EQ(f->GetLocalPath(), Hux::CStringW(c.path));
  }
  EXPECT_EQ(container.GetFileDownloadInfo(u"new")->GetPreviewPath(), Hux::CStringW(u"/pictures/a-preview.jpg"));

  // A second message of the same web file, written with another path, does not move the first one's copy.
  row.web_file_id = u"new";
  // The info now holds the first row's path and is no longer empty, so this path is dropped.
  row.local_path = u"/elsewhere/a.jpg";
  std::unique_ptr<IKeluFile> second(CreateFileFromFileRow(row, &container));
  EXPECT_EQ(second->GetLocalPath(), Hux::CStringW(u"/pictures/a.jpg"));
}

TEST(FileFactoryTest, FileRowRoundTripAndDeletedLocalFile) {
  hux_test::ScopedDataDir dir;
  const std::string file = dir.File("pic.jpg");
  FileInfoRow row;
  row.row_id = 12;
  row.file_name = u"pic.jpg";
  row.file_type = 1;
  row.file_id = u"fid";
  // The file must really exist on disk, since writing the row back checks for it.
  row.local_path = WriteBytes(file, "jpeg");
  row.preview_path = WriteBytes(dir.File("prev.jpg"), "p");
  row.preview_downloaded = 1;
  row.downloaded = 1;
  row.session_id = u"s";
  // Four bytes, the length of "jpeg", and equal to the transferred size, so the cap leaves the row
  // unchanged.
  row.file_size = 4;
  // Loading must keep the chosen state for the rows to match; a state of 1 would come back as 3.
  row.transfer_state = 16;
  row.transferred_size = 4;
  row.file_time = 1700000000000;
  row.message_file_id = u"mid";
  row.web_file_id = u"w";
  row.own_flag = 1;
  row.owner_jid = u"me@x";
  std::unique_ptr<IKeluFile> f(CreateFileFromFileRow(row, nullptr));
  FileInfoRow back;
  ASSERT_EQ(FileToFileRow(f.get(), back), 1);
  EXPECT_EQ(back, row);

  // Only the picture goes, after the file object was made. The downloaded flag still drops to 0,
  // so the disk is looked at on each conversion and not just at creation.
  std::remove(file.c_str());
  ASSERT_EQ(f->ToFileRow(back), 1);
  EXPECT_EQ(back.downloaded, 0);
  EXPECT_EQ(FileToFileRow(nullptr, back), 0);
}

TEST(FileFactoryTest, ShareRowRoundTripAndRowComparison) {
  FileShareRow row;
  row.row_id = 3;
  row.file_name = u"doc.pdf";
  row.extension = u"pdf";
  row.web_file_id = u"w";
  row.file_size = 9;
  row.file_time = 5;
  row.owner_jid = u"o@x";
  row.mark_set = 1 | 2;
  // Sets the six lowest bits, each of which must survive the round trip.
  row.attribute_set = 0x3F;
  std::unique_ptr<IKeluFile> f(CreateFileFromShareRow(row, nullptr));
  FileShareRow back;
  ASSERT_EQ(FileToShareRow(f.get(), back), 1);
  EXPECT_EQ(back, row);

  // The comparison ignores the row id, so 3 against 99 still counts as equal, while a change in
  // further_value does not.
  back.row_id = 99;
  EXPECT_TRUE(CompareFileRows(row, back));
  back.further_value = 1;
  EXPECT_FALSE(CompareFileRows(row, back));
}

TEST(FileFactoryTest, SameFileNeedsEqualRowsAndEqualInfos) {
  FileShareRow row;
  row.extension = u"txt";
  row.web_file_id = u"w";
  std::unique_ptr<IKeluFile> a(CreateFileFromShareRow(row, nullptr));
  std::unique_ptr<IKeluFile> b(CreateFileFromShareRow(row, nullptr));
  EXPECT_FALSE(a->IsSameFile(*b));  // no infos bound

  // Two containers give two separate infos with equal contents. The files still count as the same,
  // so the contents are compared, not the pointers.
  FakeFileInfoContainer one;
  FakeFileInfoContainer two;
  a.reset(CreateFileFromShareRow(row, &one));
  b.reset(CreateFileFromShareRow(row, &two));
  EXPECT_TRUE(a->IsSameFile(*b));
  b->GetDownloadInfo()->SetTransferState(kDownloadFailed);
  EXPECT_FALSE(a->IsSameFile(*b));
  // Takes the state difference back, so that the changed name alone has to tell the files apart.
  b->GetDownloadInfo()->SetTransferState(0);
  b->SetFileName(u"other.txt");
  EXPECT_FALSE(a->IsSameFile(*b));
}

TEST(FileFactoryTest, SmallHelpers) {
  // The part after the last dot, with its case kept. No dot, or nothing after it, gives an empty
  // string.
  EXPECT_EQ(GetFileExtensionOf(u"a.b.GIF"), Hux::CStringW(u"GIF"));
  EXPECT_EQ(GetFileExtensionOf(u"gif"), Hux::CStringW());
  EXPECT_EQ(GetFileExtensionOf(u"anim."), Hux::CStringW());
  EXPECT_EQ(GetFileExtensionOf(u""), Hux::CStringW());
  EXPECT_EQ(IntToWideString(-42), Hux::CStringW(u"-42"));
  EXPECT_EQ(WideStringToIntOr5(u"17"), 17);
  EXPECT_EQ(WideStringToIntOr5(u"-3"), -3);
  // Empty text, letters, a trailing blank and a number too big for 32 bits all give 5, so a result
  // of 5 does not tell a failure from the text "5".
  for (const char16_t* bad : {u"", u"x", u"1 ", u"99999999999"}) EXPECT_EQ(WideStringToIntOr5(bad), 5);
  // 0x13 is binary 10011: bits 0, 1 and 4, counted from zero. 0x0F lacks bit 4 and 0x11 lacks bit
  // 1.
  EXPECT_EQ(IsFlagBit0Set(0x13), 1);
  EXPECT_EQ(IsFlagBit1Set(0x13), 1);
  EXPECT_EQ(IsFlagBit4Set(0x13), 1);
  EXPECT_EQ(IsFlagBit4Set(0x0F), 0);
  EXPECT_EQ(IsFlagBit1Set(0x11), 0);
}

}  // namespace
}  // namespace ns_kelu_messager
