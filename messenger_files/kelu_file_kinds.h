/*
 * Declares the file kinds on top of IKeluFile, which holds what they have in common. Callers work
 * with the base pointer and reach the concrete kind through the As... methods, where the matching
 * one returns the object and the others return null. The Extra... hooks let a kind add its own
 * fields to a stored row; a kind with nothing to add simply answers 1. Voice clips and videos get
 * their hooks and fields from an intermediate class and add their own Clone and casts.
 */
#pragma once
// The four concrete file classes, chosen by file type: pictures (JPEG, PNG, GIF) with a preview,
// voice clips and videos with two media values, and every other file.

#include <cstdint>

#include "hux/cstring.h"
#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {

// The one kind here with preview state. Its setters keep the fields below in step with the
// download info while the object forwards to it.
class CKeluPictureFile : public IKeluFile {
 public:
  // fileType is 1, 4 or 5.
  CKeluPictureFile(const Hux::CStringW& sessionId, int32_t fileType);

  IKeluFile* Clone() const override;
  CKeluPictureFile* AsPictureFile() override { return this; }
  CKeluAudioFile* AsAudioFile() override { return nullptr; }
  CKeluVideoFile* AsVideoFile() override { return nullptr; }
  CKeluRawFile* AsRawFile() override { return nullptr; }
  // The preview is stored in the file info row alone, so the share row is left untouched in both
  // directions.
  int ExtraToShareRow(FileShareRow&) const override { return 1; }
  int ExtraToFileRow(FileInfoRow& row) const override;
  int ExtraFromShareRow(const FileShareRow&) override { return 1; }
  int ExtraFromFileRow(const FileInfoRow& row) override;

  // Changes the path alone; the downloaded flag and the transfer state are left as they were.
  void SetPreviewPath(const Hux::CStringW& path);
  Hux::CStringW GetPreviewPath() const override;
  void SetPreviewDownloadResult(int success);
  // For an unbound picture this needs both the flag and a non-empty file on disk, so it can turn
  // false when the file is deleted.
  bool IsPreviewDownloaded() const;
  bool IsPreviewDownloading() const;
  bool IsPreviewFilePresent() const;

 private:
  Hux::CStringW preview_path_;
  // Holds 0 or 1. It records the last result, not whether the file still exists.
  int32_t preview_downloaded_ = 0;
};

// Voice clips and videos share their two media values.
class CKeluMediaFile : public IKeluFile {
 public:
  using IKeluFile::IKeluFile;

  // Only the two casts that are null for both media kinds are answered here; the audio and video
  // casts differ and are left to the subclasses.
  CKeluPictureFile* AsPictureFile() override { return nullptr; }
  CKeluRawFile* AsRawFile() override { return nullptr; }
  int ExtraToShareRow(FileShareRow&) const override { return 1; }
  int ExtraToFileRow(FileInfoRow& row) const override;
  int ExtraFromShareRow(const FileShareRow&) override { return 1; }
  int ExtraFromFileRow(const FileInfoRow& row) override;

  void SetMediaValue1(int32_t value) { media_value_1_ = value; }
  int32_t GetMediaValue1() const { return media_value_1_; }
  void SetMediaValue2(int32_t value) { media_value_2_ = value; }
  int32_t GetMediaValue2() const { return media_value_2_; }

 protected:
  // Called by the Clone of both subclasses after the base class parts have been copied.
  void CopyMediaInto(CKeluMediaFile& clone) const;

 private:
  int32_t media_value_1_ = 0;
  int32_t media_value_2_ = 0;
};

class CKeluAudioFile : public CKeluMediaFile {
 public:
  explicit CKeluAudioFile(const Hux::CStringW& sessionId);

  IKeluFile* Clone() const override;
  CKeluAudioFile* AsAudioFile() override { return this; }
  CKeluVideoFile* AsVideoFile() override { return nullptr; }
};

class CKeluVideoFile : public CKeluMediaFile {
 public:
  explicit CKeluVideoFile(const Hux::CStringW& sessionId);

  IKeluFile* Clone() const override;
  CKeluAudioFile* AsAudioFile() override { return nullptr; }
  CKeluVideoFile* AsVideoFile() override { return this; }
};

// Adds no fields to the base class, so its row hooks have nothing to store or load.
class CKeluRawFile : public IKeluFile {
 public:
  explicit CKeluRawFile(const Hux::CStringW& sessionId);

  IKeluFile* Clone() const override;
  CKeluPictureFile* AsPictureFile() override { return nullptr; }
  CKeluAudioFile* AsAudioFile() override { return nullptr; }
  CKeluVideoFile* AsVideoFile() override { return nullptr; }
  CKeluRawFile* AsRawFile() override { return this; }
  int ExtraToShareRow(FileShareRow&) const override { return 1; }
  int ExtraToFileRow(FileInfoRow&) const override { return 1; }
  int ExtraFromShareRow(const FileShareRow&) override { return 1; }
  int ExtraFromFileRow(const FileInfoRow&) override { return 1; }
};

}  // namespace ns_kelu_messager
