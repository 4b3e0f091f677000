#pragma once
// What a message reads and changes of its attached file. The file objects belong to the chat files;
// a message holds only an IKeluFile pointer and goes through this one seam, which the chat files
// install (tests install a fake). Without an installed access every attachment query answers as if
// the message had no file.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluFile;

enum class AttachmentClass { kOther, kPicture, kAudio, kVideo, kRaw };

class IMessageAttachmentAccess {
 public:
  virtual ~IMessageAttachmentAccess() = default;
  virtual AttachmentClass ClassOf(IKeluFile* file) = 0;
  virtual int GetSourceKind(IKeluFile* file) = 0;
  virtual void SetSourceKind(IKeluFile* file, int kind) = 0;
  virtual int32_t GetRowId(IKeluFile* file) = 0;
  virtual Hux::CStringW GetLocalPath(IKeluFile* file) = 0;
  virtual int IsDownloaded(IKeluFile* file) = 0;
  virtual int64_t GetFileSize(IKeluFile* file) = 0;
  virtual Hux::CStringW GetFileName(IKeluFile* file) = 0;
  virtual Hux::CStringW GetFileId(IKeluFile* file) = 0;
  virtual Hux::CStringW GetWebFileId(IKeluFile* file) = 0;
  virtual int64_t GetTransferredSize(IKeluFile* file) = 0;
  virtual int GetTransferState(IKeluFile* file) = 0;
  virtual int GetFileType(IKeluFile* file) = 0;
  // Pictures only.
  virtual Hux::CStringW GetPreviewPath(IKeluFile* file) = 0;
  virtual int IsPreviewDownloaded(IKeluFile* file) = 0;
  virtual int IsPreviewDownloading(IKeluFile* file) = 0;
  // Voice and video only.
  virtual int GetMediaValue1(IKeluFile* file) = 0;
  virtual int GetMediaValue2(IKeluFile* file) = 0;
  virtual void SetMediaValue2(IKeluFile* file, int value) = 0;
};

// Installed once by the chat files; not owned. Null uninstalls.
void SetMessageAttachmentAccess(IMessageAttachmentAccess* access);
IMessageAttachmentAccess* GetMessageAttachmentAccess();

}  // namespace ns_kelu_messager
