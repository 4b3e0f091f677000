/*
 * Checks the state that the file kinds keep and share. A file bound to a download info reads its
 * path, state and progress from there, so two files bound to one info see each other's changes;
 * setters also update the file's own copy, which counts again once the file is unbound or its
 * source kind is 0. The remaining tests cover download results, names, bit sets and clones. Infos
 * live on the stack and are declared before the files bound to them, so they outlive those files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "file_test_helpers.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file_kinds.h"
#include "scoped_data_dir.h"

namespace ns_kelu_messager {
namespace {

// One row per file type, so a test looping over the table covers each kind listed;
// CKeluPictureFile serves the three types 1, 4 and 5.
struct Kind {
  const char* name;
  // Returns a new object that the caller must delete; the tests put it in a unique_ptr.
  std::function<IKeluFile*()> make;
  int32_t type;
  bool pictureOrAudio;
};

const Kind kKinds[] = {
    {"jpeg", [] { return new CKeluPictureFile(u"s", 1); }, 1, true},
    {"png", [] { return new CKeluPictureFile(u"s", 4); }, 4, true},
    {"gif", [] { return new CKeluPictureFile(u"s", 5); }, 5, true},
    {"audio", [] { return new CKeluAudioFile(u"s"); }, 2, true},
    {"video", [] { return new CKeluVideoFile(u"s"); }, 3, false},
    {"raw", [] { return new CKeluRawFile(u"s"); }, 100, false},
};

// Deletes a clone together with the info copies it holds.
void ReleaseClone(IKeluFile* clone) {
  if (!clone) return;
  // The infos are reached through the clone, so they must go before it. Use this on clones only:
  // the original's infos in these tests are stack objects.
  delete clone->GetDownloadInfo();
  delete clone->GetShareInfo();
  delete clone;
}

TEST(KeluFileTest, NewFilesStartEmptyAndKnowTheirKind) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<IKeluFile> f(k.make());
    EXPECT_EQ(f->GetFileType(), k.type);
    EXPECT_EQ(f->IsPictureOrAudio(), k.pictureOrAudio);
    EXPECT_EQ(f->GetRowId(), -1);
    EXPECT_EQ(f->GetTransferState(), 0);
    // The mark set does not start at zero: the value 1 is already there, and later mark checks
    // have to include it.
    EXPECT_EQ(f->GetMarkSet(), 1u);
    EXPECT_EQ(f->GetAttributeSet(), 0u);
    EXPECT_EQ(f->GetSourceKind(), 1);
    EXPECT_EQ(f->GetDownloadInfo(), nullptr);
    EXPECT_FALSE(f->IsDownloaded());
    EXPECT_EQ(f->GetSessionId(), Hux::CStringW(u"s"));
    // Exactly one of the four As...File calls returns a pointer for each kind, so callers can use
    // them to tell kinds apart.
    EXPECT_EQ(f->AsPictureFile() != nullptr, k.type == 1 || k.type == 4 || k.type == 5);
    EXPECT_EQ(f->AsAudioFile() != nullptr, k.type == 2);
    EXPECT_EQ(f->AsVideoFile() != nullptr, k.type == 3);
    EXPECT_EQ(f->AsRawFile() != nullptr, k.type == 100);
  }
}

TEST(KeluFileTest, FilesBoundToOneDownloadInfoShareItsState) {
  CKeluFileDownloadInfo info;
  CKeluRawFile a(u"s");
  CKeluPictureFile b(u"s", 1);
  // Progress is capped at the file size, so both files get 1000 to leave room for the 400 set
  // below.
  a.SetFileSize(1000);
  b.SetFileSize(1000);
  a.SetDownloadInfo(&info);
  b.SetDownloadInfo(&info);

  a.SetLocalPath(u"/tmp/x.bin");
  a.SetTransferState(kDownloadRunning);
  a.SetTransferredSize(400);
  b.SetPreviewPath(u"/tmp/x.jpg");
  EXPECT_EQ(b.GetLocalPath(), Hux::CStringW(u"/tmp/x.bin"));
  EXPECT_EQ(b.GetTransferState(), kDownloadRunning);
  EXPECT_EQ(b.GetTransferredSize(), 400u);
  EXPECT_EQ(info.GetPreviewPath(), Hux::CStringW(u"/tmp/x.jpg"));

  // Source kind 0 turns forwarding off: the file falls back to its own copies.
  b.SetSourceKind(0);
  // This write stays in b's own copy, so the info, and a with it, still says running.
  b.SetTransferState(kDownloadDone);
  EXPECT_EQ(a.GetTransferState(), kDownloadRunning);
  // Unbinding falls back as well; the own copy kept the last value written while bound.
  a.SetDownloadInfo(nullptr);
  EXPECT_EQ(a.GetTransferredSize(), 400u);
}

TEST(KeluFileTest, TransferredSizeNeverExceedsFileSize) {
  CKeluFileDownloadInfo info;
  CKeluRawFile f(u"s");
  f.SetFileSize(100);
  f.SetDownloadInfo(&info);
  // 250 is cut to 100, and the bound info reports the cut value too, so other files sharing it do
  // not see more.
  f.SetTransferredSize(250);
  EXPECT_EQ(f.GetTransferredSize(), 100u);
  EXPECT_EQ(info.GetTransferredSize(), 100u);
}

TEST(KeluFileTest, FileNameSetsExtensionFromLastDot) {
  struct Case {
    const char16_t* name;
    const char16_t* extension;
  } cases[] = {
      {u"a.tar.GZ", u"GZ"}, {u"noext", u""}, {u"ends.", u""}, {u"x.Jpeg", u"Jpeg"}, {u".hidden", u"hidden"},
  };
  for (const Case& c : cases) {
    CKeluRawFile f(u"s");
    // Preset so that a name without a dot, or ending in one, is seen to clear the extension rather
    // than leave it.
    f.SetFileExtension(u"old");
    f.SetFileName(c.name);
    EXPECT_EQ(f.GetFileExtension(), Hux::CStringW(c.extension)) << Hux::CFileName::ToNative(c.name);
  }
  CKeluRawFile f(u"s");
  f.SetFileExtension(u"old");
  // An empty name is the exception: it leaves the extension as it was.
  f.SetFileName(u"");
  EXPECT_EQ(f.GetFileExtension(), Hux::CStringW(u"old"));
}

TEST(KeluFileTest, DownloadResultsReachTheBoundInfo) {
  hux_test::ScopedDataDir dir;
  const Hux::CStringW path = WriteBytes(dir.File("f.bin"), "data");
  CKeluFileDownloadInfo info;
  CKeluRawFile f(u"s");
  f.SetDownloadInfo(&info);
  // Set while bound, so the path lands in the info and in the file's own copy; the last check
  // shows that a failure clears both.
  f.SetLocalPath(path);

  f.SetDownloadResult(1);
  EXPECT_EQ(info.GetTransferState(), kDownloadDone);
  EXPECT_TRUE(f.IsDownloaded());
  EXPECT_EQ(f.GetLocalPath(), path);

  // A failure after a success takes the success back: the state changes and the path is dropped.
  f.SetDownloadResult(0);
  EXPECT_EQ(info.GetTransferState(), kDownloadFailed);
  EXPECT_TRUE(info.GetLocalPath().IsEmpty());
  EXPECT_FALSE(f.IsDownloaded());
  f.SetDownloadInfo(nullptr);
  EXPECT_TRUE(f.GetLocalPath().IsEmpty());  // the own copy is cleared too
}

TEST(KeluFileTest, PreviewDownloadResultReachesTheBoundInfo) {
  hux_test::ScopedDataDir dir;
  const Hux::CStringW path = WriteBytes(dir.File("p.jpg"), "jpeg");
  CKeluFileDownloadInfo info;
  CKeluPictureFile f(u"s", 1);
  f.SetDownloadInfo(&info);
  f.SetPreviewPath(path);
  // Preview results go into the same transfer state as full downloads, with values of their own,
  // so whichever is reported last is the one the info shows.
  f.SetPreviewDownloadResult(1);
  EXPECT_EQ(info.GetTransferState(), kPreviewDownloadDone);
  EXPECT_TRUE(f.IsPreviewDownloaded());
  f.SetPreviewDownloadResult(0);
  EXPECT_EQ(info.GetTransferState(), kPreviewDownloadFailed);
  EXPECT_TRUE(f.GetPreviewPath().IsEmpty());
  EXPECT_FALSE(f.IsPreviewDownloaded());
}

TEST(KeluFileTest, UnboundFileIsDownloadedOnlyWithBytesOnDisk) {
  hux_test::ScopedDataDir dir;
  CKeluRawFile f(u"s");
  f.SetLocalPath(WriteBytes(dir.File("empty.bin"), ""));
  // Success alone is not enough for an unbound file: the file on disk is empty, so it does not
  // count as downloaded.
  f.SetDownloadResult(1);
  EXPECT_FALSE(f.IsDownloaded());
  // No new result is reported here; the earlier one still holds, and the answer follows the file
  // now named by the path.
  f.SetLocalPath(WriteBytes(dir.File("full.bin"), "x"));
  EXPECT_TRUE(f.IsDownloaded());
}

TEST(KeluFileTest, OnlyPicturesHaveAPreviewPath) {
  for (const Kind& k : kKinds) {
    std::unique_ptr<IKeluFile> f(k.make());
    if (CKeluPictureFile* p = f->AsPictureFile()) p->SetPreviewPath(u"/tmp/prev.jpg");
    // Read through the base interface, where kinds other than pictures answer with an empty path.
    const IKeluFileInterface& base = *f;
    EXPECT_EQ(base.GetPreviewPath().IsEmpty(), f->AsPictureFile() == nullptr) << k.name;
  }
}

TEST(KeluFileTest, MarksAndAttributesKeepOtherBits) {
  CKeluRawFile f(u"s");
  f.SetPendingMark4(true);
  f.SetPendingMark8(true);
  f.SetPendingMark4(false);
  // The starting 1 and mark 8 remain after mark 4 is cleared. Marks are named by bit value,
  // attributes by position: attribute 5 is 1 << 4 = 16.
  EXPECT_EQ(f.GetMarkSet(), 1u | 8u);
  EXPECT_TRUE(f.HasPendingMark8());
  EXPECT_FALSE(f.HasPendingMark4());
  f.SetAttribute5(true);
  f.SetAttribute1(true);
  f.SetAttribute1(false);
  EXPECT_EQ(f.GetAttributeSet(), 16u);
  EXPECT_TRUE(f.HasAttribute5());
}

// Every kind, the video too, clones the forwarded values into its own copies of the infos.
TEST(KeluFileTest, CloneOfBoundFileHasItsOwnEqualInfos) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    CKeluFileDownloadInfo info;
    CKeluFileShareInfo share;
    auto* action = new CKeluFileShareAction();
    action->SetShareTime(7);
    share.AddAction(action);
    std::unique_ptr<IKeluFile> f(k.make());
    f->SetFileSize(1000);
    f->SetFileName(u"clip.mp4");
    f->SetWebFileId(u"w1");
    f->SetPendingMark2(true);
    f->SetAttribute3(true);
    // Set before binding, so the file's own copy says failed while the info will say running. A
    // clone built from the own copies would show the wrong state.
    f->SetTransferState(kDownloadFailed);
    f->SetDownloadInfo(&info);
    f->SetShareInfo(&share);
    // Another file of the same server file moved the shared state on: the own copies are stale.
    info.SetLocalPath(u"/tmp/clip.mp4");
    info.SetTransferState(kDownloadRunning);
    info.SetTransferredSize(300);
    // The cast gives null for a kind that is not a media file, and the value is then skipped here
    // and below.
    if (CKeluMediaFile* m = dynamic_cast<CKeluMediaFile*>(f.get())) m->SetMediaValue2(9);

    IKeluFile* clone = f->Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->GetDownloadInfo(), nullptr);
    // Different addresses but equal contents: the clone must not point at the original's infos, or
    // ReleaseClone would delete stack objects.
    EXPECT_NE(clone->GetDownloadInfo(), &info);
    EXPECT_NE(clone->GetShareInfo(), &share);
    EXPECT_TRUE(static_cast<CKeluFileDownloadInfo*>(clone->GetDownloadInfo())->IsSame(info));
    EXPECT_TRUE(static_cast<CKeluFileShareInfo*>(clone->GetShareInfo())->IsSame(share));
    EXPECT_EQ(clone->GetTransferState(), kDownloadRunning);
    EXPECT_EQ(clone->GetLocalPath(), Hux::CStringW(u"/tmp/clip.mp4"));
    EXPECT_EQ(clone->GetTransferredSize(), 300u);
    EXPECT_EQ(clone->GetFileType(), k.type);
    EXPECT_TRUE(clone->HasPendingMark2());
    EXPECT_EQ(clone->GetAttributeSet(), 0u);  // attributes are not copied
    if (auto* m = dynamic_cast<CKeluMediaFile*>(clone)) {
      EXPECT_EQ(m->GetMediaValue2(), 9);
    }

    // The clone writes to its own info, so the original keeps the running state of the shared one.
    clone->SetTransferState(kDownloadDone);
    EXPECT_EQ(f->GetTransferState(), kDownloadRunning);
    ReleaseClone(clone);
  }
}

}  // namespace
}  // namespace ns_kelu_messager
