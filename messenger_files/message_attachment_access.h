#pragma once
// The chat files' side of a message's attachment seam: what a message reads and changes of its IKeluFile.

#include "messenger_store/message_attachment.h"

namespace ns_kelu_messager {

class KeluFileAttachmentAccess : public IMessageAttachmentAccess {
 public:
  // The one process-wide access; the application installs it with SetMessageAttachmentAccess.
  static KeluFileAttachmentAccess* Instance();

  AttachmentClass ClassOf(IKeluFile* file) override;
  int GetSourceKind(IKeluFile* file) override;
  void SetSourceKind(IKeluFile* file, int kind) override;
  int32_t GetRowId(IKeluFile* file) override;
  Hux::CStringW GetLocalPath(IKeluFile* file) override;
  int IsDownloaded(IKeluFile* file) override;
  int64_t GetFileSize(IKeluFile* file) override;
  Hux::CStringW GetFileName(IKeluFile* file) override;
  Hux::CStringW GetFileId(IKeluFile* file) override;
  Hux::CStringW GetWebFileId(IKeluFile* file) override;
  int64_t GetTransferredSize(IKeluFile* file) override;
  int GetTransferState(IKeluFile* file) override;
  int GetFileType(IKeluFile* file) override;
  Hux::CStringW GetPreviewPath(IKeluFile* file) override;
  int IsPreviewDownloaded(IKeluFile* file) override;
  int IsPreviewDownloading(IKeluFile* file) override;
  int GetMediaValue1(IKeluFile* file) override;
  int GetMediaValue2(IKeluFile* file) override;
  void SetMediaValue2(IKeluFile* file, int value) override;
};

}  // namespace ns_kelu_messager
