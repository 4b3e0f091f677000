/*
 * Checks that attachment data can be read through KeluFileAttachmentAccess, both by a message that
 * holds a real file and by direct calls on the access object. The fixture installs that shared
 * object before each test, because the message getters read through it. The second test covers
 * values that only some file kinds keep, and the answers for a null file.
 */
#include <gtest/gtest.h>

#include "messenger_files/file_transfer_info_delegate.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/message_attachment_access.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {
namespace {

class MessageAttachmentAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageAttachmentAccess(KeluFileAttachmentAccess::Instance()); }
  // The setting belongs to no fixture object, so without this reset it would carry over into the
  // next test.
  void TearDown() override { SetMessageAttachmentAccess(nullptr); }
};

TEST_F(MessageAttachmentAccessTest, AMessageReadsItsRealFileThroughTheSeam) {
  CKeluPictureFile picture(u"s1", 1);
  picture.SetLocalPath(u"/data/pic.jpg");
  picture.SetFileSize(400);
  picture.SetTransferredSize(100);
  picture.SetTransferState(2);
  CKeluMessage message(u"s1", nullptr, nullptr, &picture);
  EXPECT_EQ(message.GetAttachmentLocalPath(), u"/data/pic.jpg");
  int type = 0;
  // The return value says whether type was filled, so the ASSERT ends the test before a type still
  // at 0 is compared.
  ASSERT_EQ(message.GetAttachmentFileType(&type), 1);
  EXPECT_EQ(type, picture.GetFileType());
  FileTransferProgress progress;
  EXPECT_EQ(message.ReportProgress(&progress), 0);  // no transfer delegate: nothing to report

  KeluFileAttachmentAccess* access = KeluFileAttachmentAccess::Instance();
  EXPECT_EQ(access->ClassOf(&picture), AttachmentClass::kPicture);
  EXPECT_EQ(access->GetFileSize(&picture), 400);
  EXPECT_EQ(access->GetTransferredSize(&picture), 100);
  EXPECT_EQ(access->GetTransferState(&picture), 2);
  EXPECT_EQ(access->GetMediaValue1(&picture), 0);  // pictures have no media values
}

TEST_F(MessageAttachmentAccessTest, MediaValuesBelongToVoiceAndVideoOnly) {
  KeluFileAttachmentAccess* access = KeluFileAttachmentAccess::Instance();
  CKeluAudioFile audio(u"s");
  CKeluRawFile raw(u"s");
  access->SetMediaValue2(&audio, 7);
  // Setting the value on a raw file is harmless but has no effect: it reads back as 0, while the
  // audio file keeps its 7.
  access->SetMediaValue2(&raw, 7);
  EXPECT_EQ(access->GetMediaValue2(&audio), 7);
  EXPECT_EQ(access->GetMediaValue2(&raw), 0);
  EXPECT_EQ(access->ClassOf(&audio), AttachmentClass::kAudio);
  EXPECT_EQ(access->ClassOf(&raw), AttachmentClass::kRaw);
  EXPECT_EQ(access->ClassOf(nullptr), AttachmentClass::kOther);
  EXPECT_EQ(access->GetPreviewPath(&audio), u"");
  EXPECT_EQ(access->GetRowId(nullptr), -1);
}

}  // namespace
}  // namespace ns_kelu_messager
