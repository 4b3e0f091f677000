#pragma once
// A file that travels through the messenger: a message attachment or an entry of the server's file
// list. While a file is bound to a download info (and its source kind is nonzero) it forwards every
// read and write of the download state there, so all files standing for one server file agree on
// one local path, one transfer state and one byte count. A file never deletes the infos it is bound
// to: the data store owns the shared ones, and the holder of a Clone owns the copies bound to it.

#include <cstdint>

#include "hux/cstring.h"

struct FileInfoRow;
struct FileShareRow;

namespace ns_kelu_messager {

class IKeluFileDownloadInfo;
class IKeluFileShareInfo;
class CKeluPictureFile;
class CKeluAudioFile;
class CKeluVideoFile;
class CKeluRawFile;

// File type codes, fixed at construction.
inline constexpr int32_t kFileTypeJpeg = 1;
inline constexpr int32_t kFileTypeAudio = 2;
inline constexpr int32_t kFileTypeVideo = 3;
inline constexpr int32_t kFileTypePng = 4;
inline constexpr int32_t kFileTypeGif = 5;
inline constexpr int32_t kFileTypeOther = 100;

// Transfer states.
inline constexpr int32_t kTransferNone = 0;
inline constexpr int32_t kUploadRunning = 1;
inline constexpr int32_t kUploadFailed = 2;
inline constexpr int32_t kUploadCancelled = 3;
inline constexpr int32_t kUploadDone = 4;
inline constexpr int32_t kDownloadRunning = 10;
inline constexpr int32_t kDownloadFailed = 11;
inline constexpr int32_t kDownloadCancelled = 12;
inline constexpr int32_t kDownloadDone = 13;
inline constexpr int32_t kPreviewDownloadRunning = 14;
inline constexpr int32_t kPreviewDownloadFailed = 15;
inline constexpr int32_t kPreviewDownloadDone = 16;

// Source kinds: built from a message's file row (or an incoming stanza), or from a file-list row.
inline constexpr int32_t kSourceFileRow = 1;
inline constexpr int32_t kSourceShareRow = 2;

class IKeluFileInterface {
 public:
  virtual ~IKeluFileInterface() = default;
  virtual int32_t GetFileType() const = 0;
  virtual bool IsPictureOrAudio() const = 0;
  virtual void SetRowId(int32_t rowId) = 0;
  virtual int32_t GetRowId() const = 0;
  virtual Hux::CStringW GetLocalPath() const = 0;
  virtual void SetLocalPath(const Hux::CStringW& path) = 0;
  virtual void SetFileId(const Hux::CStringW& id) = 0;
  virtual const Hux::CStringW& GetFileId() const = 0;
  virtual void SetFileName(const Hux::CStringW& name) = 0;
  virtual const Hux::CStringW& GetFileName() const = 0;
  virtual bool IsDownloading() const = 0;
  virtual void SetDownloadResult(int success) = 0;
  virtual bool IsDownloaded() const = 0;
  virtual const Hux::CStringW& GetSessionId() const = 0;
  virtual void SetSessionId(const Hux::CStringW& id) = 0;
  virtual void SetFileSize(uint32_t size) = 0;
  virtual uint32_t GetFileSize() const = 0;
  virtual void SetOwnerJid(const Hux::CStringW& jid) = 0;
  virtual const Hux::CStringW& GetOwnerJid() const = 0;
  virtual void SetTransferState(int32_t state) = 0;
  virtual int32_t GetTransferState() const = 0;
  virtual void SetTransferredSize(uint32_t size) = 0;
  virtual uint32_t GetTransferredSize() const = 0;
  virtual void SetFileTime(int64_t time) = 0;
  virtual int64_t GetFileTime() const = 0;
  virtual void SetMessageFileId(const Hux::CStringW& id) = 0;
  virtual const Hux::CStringW& GetMessageFileId() const = 0;
  virtual void SetWebFileId(const Hux::CStringW& id) = 0;
  virtual const Hux::CStringW& GetWebFileId() const = 0;
  virtual void SetFileExtension(const Hux::CStringW& extension) = 0;
  virtual const Hux::CStringW& GetFileExtension() const = 0;
  virtual Hux::CStringW GetPreviewPath() const = 0;
  virtual int32_t GetSourceKind() const = 0;
  virtual void SetSourceKind(int32_t kind) = 0;
  virtual IKeluFileDownloadInfo* GetDownloadInfo() const = 0;
  virtual void SetDownloadInfo(IKeluFileDownloadInfo* info) = 0;
  virtual IKeluFileShareInfo* GetShareInfo() const = 0;
  virtual void SetShareInfo(IKeluFileShareInfo* info) = 0;
  virtual bool HasPendingMark4() const = 0;
  virtual bool HasPendingMark2() const = 0;
  virtual bool HasPendingMark8() const = 0;
};

class IKeluFile : public IKeluFileInterface {
 public:
  IKeluFile(const Hux::CStringW& sessionId, int32_t fileType);
  ~IKeluFile() override = default;
  IKeluFile(const IKeluFile&) = delete;
  IKeluFile& operator=(const IKeluFile&) = delete;

  int32_t GetFileType() const override { return file_type_; }
  bool IsPictureOrAudio() const override;
  void SetRowId(int32_t rowId) override { row_id_ = rowId; }
  int32_t GetRowId() const override { return row_id_; }
  Hux::CStringW GetLocalPath() const override;
  void SetLocalPath(const Hux::CStringW& path) override;
  void SetFileId(const Hux::CStringW& id) override { file_id_ = id; }
  const Hux::CStringW& GetFileId() const override { return file_id_; }
  // Also takes the extension from a non-empty name.
  void SetFileName(const Hux::CStringW& name) override;
  const Hux::CStringW& GetFileName() const override { return file_name_; }
  bool IsDownloading() const override { return transfer_state_ == kDownloadRunning; }
  void SetDownloadResult(int success) override;
  bool IsDownloaded() const override;
  const Hux::CStringW& GetSessionId() const override { return session_id_; }
  void SetSessionId(const Hux::CStringW& id) override { session_id_ = id; }
  void SetFileSize(uint32_t size) override { file_size_ = size; }
  uint32_t GetFileSize() const override { return file_size_; }
  void SetOwnerJid(const Hux::CStringW& jid) override { owner_jid_ = jid; }
  const Hux::CStringW& GetOwnerJid() const override { return owner_jid_; }
  void SetTransferState(int32_t state) override;
  int32_t GetTransferState() const override;
  // Never above the file size.
  void SetTransferredSize(uint32_t size) override;
  uint32_t GetTransferredSize() const override;
  void SetFileTime(int64_t time) override { file_time_ = time; }
  int64_t GetFileTime() const override { return file_time_; }
  void SetMessageFileId(const Hux::CStringW& id) override { message_file_id_ = id; }
  const Hux::CStringW& GetMessageFileId() const override { return message_file_id_; }
  void SetWebFileId(const Hux::CStringW& id) override { web_file_id_ = id; }
  const Hux::CStringW& GetWebFileId() const override { return web_file_id_; }
  void SetFileExtension(const Hux::CStringW& extension) override { extension_ = extension; }
  const Hux::CStringW& GetFileExtension() const override { return extension_; }
  Hux::CStringW GetPreviewPath() const override;
  int32_t GetSourceKind() const override { return source_kind_; }
  void SetSourceKind(int32_t kind) override { source_kind_ = kind; }
  IKeluFileDownloadInfo* GetDownloadInfo() const override { return download_info_; }
  void SetDownloadInfo(IKeluFileDownloadInfo* info) override { download_info_ = info; }
  IKeluFileShareInfo* GetShareInfo() const override { return share_info_; }
  void SetShareInfo(IKeluFileShareInfo* info) override { share_info_ = info; }
  bool HasPendingMark4() const override { return (mark_set_ & 4) != 0; }
  bool HasPendingMark2() const override { return (mark_set_ & 2) != 0; }
  bool HasPendingMark8() const override { return (mark_set_ & 8) != 0; }

  // A new object of the same class with copies of the values and of the bound infos; the caller
  // owns the clone and the info copies bound to it.
  virtual IKeluFile* Clone() const = 0;
  virtual CKeluPictureFile* AsPictureFile() = 0;
  virtual CKeluAudioFile* AsAudioFile() = 0;
  virtual CKeluVideoFile* AsVideoFile() = 0;
  virtual CKeluRawFile* AsRawFile() = 0;
  virtual int ExtraToShareRow(FileShareRow& row) const = 0;
  virtual int ExtraToFileRow(FileInfoRow& row) const = 0;
  virtual int ExtraFromShareRow(const FileShareRow& row) = 0;
  virtual int ExtraFromFileRow(const FileInfoRow& row) = 0;

  void SetOwnFile(int32_t flag) { own_file_ = flag; }
  int32_t IsOwnFile() const { return own_file_; }
  void SetPendingMark4(bool on) { SetMark(4, on); }
  void SetPendingMark2(bool on) { SetMark(2, on); }
  void SetPendingMark8(bool on) { SetMark(8, on); }
  uint64_t GetMarkSet() const { return mark_set_; }
  void SetMarkSet(uint64_t marks) { mark_set_ = marks; }

  // Attribute code n (1 to 6) lives in bit n-1.
  void SetAttribute1(bool on) { SetAttributeBit(0, on); }
  void SetAttribute2(bool on) { SetAttributeBit(1, on); }
  void SetAttribute3(bool on) { SetAttributeBit(2, on); }
  void SetAttribute4(bool on) { SetAttributeBit(3, on); }
  void SetAttribute5(bool on) { SetAttributeBit(4, on); }
  void SetAttribute6(bool on) { SetAttributeBit(5, on); }
  bool HasAttribute1() const { return (attribute_set_ & 1) != 0; }
  bool HasAttribute2() const { return (attribute_set_ & 2) != 0; }
  bool HasAttribute3() const { return (attribute_set_ & 4) != 0; }
  bool HasAttribute5() const { return (attribute_set_ & 16) != 0; }
  uint64_t GetAttributeSet() const { return attribute_set_; }
  void SetAttributeSet(uint64_t attributes) { attribute_set_ = attributes; }

  // The own local path names a file of at least one byte.
  bool IsLocalFilePresent() const;

  // Row conversions; each answers the subclass hook's result.
  int ToFileRow(FileInfoRow& row) const;
  int FromFileRow(const FileInfoRow& row);
  int ToShareRow(FileShareRow& row) const;
  int FromShareRow(const FileShareRow& row);
  // Equal file-list rows and equal bound download and share infos.
  bool IsSameFile(const IKeluFile& other) const;

 protected:
  // Forwarding: a nonzero source kind and a bound download info.
  bool Forwards() const { return source_kind_ != 0 && download_info_ != nullptr; }
  // The values every Clone copies, in their order: a picture copies its preview path between the two.
  void CopyCommonInto(IKeluFile& clone) const;
  void CopyTailInto(IKeluFile& clone) const;
  int32_t GetTransferStateOwn() const { return transfer_state_; }
  void SetOwnTransferState(int32_t state) { transfer_state_ = state; }

 private:
  void SetMark(uint64_t bit, bool on) { mark_set_ = on ? (mark_set_ | bit) : (mark_set_ & ~bit); }
  void SetAttributeBit(int bit, bool on) {
    const uint64_t mask = uint64_t{1} << bit;
    attribute_set_ = on ? (attribute_set_ | mask) : (attribute_set_ & ~mask);
  }

  int32_t source_kind_ = kSourceFileRow;
  IKeluFileDownloadInfo* download_info_ = nullptr;  // not owned
  IKeluFileShareInfo* share_info_ = nullptr;        // not owned
  uint64_t mark_set_ = 1;
  int32_t transfer_state_ = kTransferNone;
  int32_t row_id_ = -1;
  int32_t file_type_;
  Hux::CStringW file_name_;
  Hux::CStringW file_id_;
  Hux::CStringW local_path_;
  int32_t downloaded_ = 0;
  Hux::CStringW session_id_;
  uint32_t file_size_ = 0;
  uint32_t transferred_size_ = 0;
  int64_t file_time_ = 0;  // milliseconds since 1970
  Hux::CStringW message_file_id_;
  Hux::CStringW web_file_id_;
  Hux::CStringW owner_jid_;
  Hux::CStringW extension_;  // without the dot
  int32_t own_file_ = 0;
  uint64_t attribute_set_ = 0;
};

}  // namespace ns_kelu_messager
