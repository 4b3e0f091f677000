// A received attachment: a live plain file's information is asked of the service, and a live picture
// comes down without being asked for; history copies, other sub-types and other file types do neither.

#include <string>

#include "messenger_fakes.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

// Hands the messenger the file service of a fake, which records sync and download requests in
// lists the test can count.
class FilesHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

class ReceivedAttachmentsTest : public MessengerTest {
 protected:
  // Does the sign-in by hand instead of through SignIn(), because Init has to receive this
  // fixture's own host and content manager.
  void SetUp() override {
    messenger_->Init(&fhost_, 1, nullptr, nullptr, &content_);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    content_.Start();
  }
  hux_test::FakeFileService& Files() { return fhost_.web.file_service(); }

  FilesHost fhost_;
  MSGFileContentMgr content_;
};

TEST_F(ReceivedAttachmentsTest, LivePicturesComeDownAndLivePlainFilesAreSynced) {
  struct Case {
    const char* name;
    int32_t fileType;
    int subType;
    bool history;
    bool downloaded;
    bool synced;
  };
  // The sub-type and history rows each differ from the jpeg row in one input only, so that input
  // alone accounts for the missing download and sync.
  const Case cases[] = {
      {"jpeg", kFileTypeJpeg, 0, false, true, true},
      {"png", kFileTypePng, 0, false, true, true},
      {"gif", kFileTypeGif, 0, false, true, true},
      {"other file", kFileTypeOther, 0, false, false, true},
      {"voice clip", kFileTypeAudio, 0, false, false, true},
      {"picture of sub-type 1", kFileTypeJpeg, 1, false, false, false},
      {"history picture", kFileTypeJpeg, 0, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case gets m-1, web-m-1 and key-m-1. As the three differ, the checks below show
    // that the web id is the one sent to the service.
    const Hux::CStringW id = Hux::FromUtf8("m-" + std::to_string(++n));
    const Hux::CStringW webId = Hux::CStringW(u"web-") + id;
    CKeluMessage* m = NewMessage(kPeer, kPeer, id);
    m->SetSubType(c.subType);
    if (c.history) m->SetHistoryIq(u"history-1");
    // The casts give the branches a common type, as pointers to sibling file classes do not
    // convert to each other.
    IKeluFile* file = c.fileType == kFileTypeOther   ? static_cast<IKeluFile*>(new CKeluRawFile(kPeer))
                      : c.fileType == kFileTypeAudio ? static_cast<IKeluFile*>(new CKeluAudioFile(kPeer))
                                                     : new CKeluPictureFile(kPeer, c.fileType);
    file->SetFileId(Hux::CStringW(u"key-") + id);
    file->SetWebFileId(webId);
    file->SetMessageFileId(id);
    m->SetAttachment(file);
    // The lists keep growing over the cases, so each case compares against the sizes taken just
    // before its message.
    const size_t downloads = Files().downloads.size();
    const size_t syncs = Files().syncs.size();

    ASSERT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1);

    EXPECT_EQ(Files().syncs.size(), syncs + (c.synced ? 1 : 0));
    // The check above does not stop the test when it fails, so this guard keeps back() off an
    // empty list or an earlier case's entry.
    if (c.synced && Files().syncs.size() > syncs) {
      EXPECT_EQ(Files().syncs.back().first.id, webId);
    }
    ASSERT_EQ(Files().downloads.size(), downloads + (c.downloaded ? 1 : 0));
    if (c.downloaded) {
      EXPECT_EQ(Files().downloads.back().webFileId, webId);
      // The file went to the messenger with its message; this pointer is still good because the
      // message was stored.
      EXPECT_TRUE(file->IsDownloading());
    }
  }
}

}  // namespace
}  // namespace messenger_test
