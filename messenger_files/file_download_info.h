#pragma once
// Where a server file and its preview lie on this computer and how far their transfer has come.
// One info per web file id, owned by the data store's file-info cache and shared by every file
// object that stands for that server file.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluFileDownloadInfo {
 public:
  virtual ~IKeluFileDownloadInfo() = default;
  // The caller owns the copy; null when it cannot be made.
  virtual IKeluFileDownloadInfo* Clone() const = 0;
  virtual int32_t GetRowId() const = 0;
  virtual void SetRowId(int32_t rowId) = 0;
  virtual Hux::CStringW GetLocalPath() const = 0;
  virtual void SetLocalPath(const Hux::CStringW& path) = 0;
  virtual Hux::CStringW GetPreviewPath() const = 0;
  virtual void SetPreviewPath(const Hux::CStringW& path) = 0;
  virtual bool IsDownloading() const = 0;
  virtual bool IsDownloaded() const = 0;
  virtual void SetDownloaded(int32_t flag) = 0;
  virtual int32_t GetTransferState() const = 0;
  virtual void SetTransferState(int32_t state) = 0;
  virtual uint32_t GetTransferredSize() const = 0;
  virtual void SetTransferredSize(uint32_t size) = 0;
  virtual Hux::CStringW GetWebFileId() const = 0;
  virtual void SetWebFileId(const Hux::CStringW& id) = 0;
  virtual bool IsPreviewDownloading() const = 0;
  virtual bool IsPreviewDownloaded() const = 0;
  virtual void SetPreviewDownloaded(int32_t flag) = 0;
};

class CKeluFileDownloadInfo : public IKeluFileDownloadInfo {
 public:
  CKeluFileDownloadInfo() = default;

  IKeluFileDownloadInfo* Clone() const override;
  int32_t GetRowId() const override { return row_id_; }
  void SetRowId(int32_t rowId) override { row_id_ = rowId; }
  Hux::CStringW GetLocalPath() const override { return local_path_; }
  void SetLocalPath(const Hux::CStringW& path) override { local_path_ = path; }
  Hux::CStringW GetPreviewPath() const override { return preview_path_; }
  void SetPreviewPath(const Hux::CStringW& path) override { preview_path_ = path; }
  bool IsDownloading() const override;
  // The flag alone is not enough: the file must still be there with at least one byte.
  bool IsDownloaded() const override;
  void SetDownloaded(int32_t flag) override { downloaded_ = flag; }
  int32_t GetTransferState() const override { return transfer_state_; }
  void SetTransferState(int32_t state) override { transfer_state_ = state; }
  uint32_t GetTransferredSize() const override { return transferred_size_; }
  void SetTransferredSize(uint32_t size) override { transferred_size_ = size; }
  Hux::CStringW GetWebFileId() const override { return web_file_id_; }
  void SetWebFileId(const Hux::CStringW& id) override { web_file_id_ = id; }
  bool IsPreviewDownloading() const override;
  bool IsPreviewDownloaded() const override;
  void SetPreviewDownloaded(int32_t flag) override { preview_downloaded_ = flag; }

  bool IsLocalFilePresent() const;
  bool IsPreviewFilePresent() const;
  // Compares this info's raw flags with the other's computed answers, then the remaining fields.
  bool IsSame(const IKeluFileDownloadInfo& other) const;
  // Takes every value but the row id; afterwards IsSame(other) holds.
  void AssignFrom(const IKeluFileDownloadInfo& other);

 private:
  int32_t row_id_ = -1;
  Hux::CStringW local_path_;
  Hux::CStringW preview_path_;
  Hux::CStringW web_file_id_;
  int32_t downloaded_ = 0;
  int32_t preview_downloaded_ = 0;
  int32_t transfer_state_ = 0;
  uint32_t transferred_size_ = 0;  // not capped here: the file objects cap what they pass
};

}  // namespace ns_kelu_messager
