/*
 * Repeats each incoming file event to the registered listeners by handing a small lambda to the
 * shared ForEach. The handlers share one shape: the argument is passed on by reference, the
 * listeners run one after another inside the call, and the handler then returns 0.
 */
#include "chat_transport/file_event_distributor.h"

namespace ns_kelu_messager {

int32_t CFileEventDistributor::OnFileInfoAdded(const FileInfoRow& row) {
  // The listener's own return value is dropped, so one listener cannot stop the others or report a
  // failure to the source. Capturing by reference works because ForEach finishes before the row
  // goes out of scope.
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileInfoAdded(row); });
  // The result is 0 even when no listener is registered.
  return 0;
}

int32_t CFileEventDistributor::OnFileInfoUpdated(const FileInfoRow& row) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileInfoUpdated(row); });
  return 0;
}

int32_t CFileEventDistributor::OnFileInfoDeleted(const FileInfoRow& row) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileInfoDeleted(row); });
  return 0;
}

int32_t CFileEventDistributor::OnFileListEntryRemoved(const Hux::CStringW& webFileId) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileListEntryRemoved(webFileId); });
  return 0;
}

int32_t CFileEventDistributor::OnFileShareAdded(const FileShareRow& row) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileShareAdded(row); });
  return 0;
}

int32_t CFileEventDistributor::OnFileShareUpdated(const FileShareRow& row) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnFileShareUpdated(row); });
  return 0;
}

int32_t CFileEventDistributor::OnDownloadInfoSaved(const Hux::CStringW& webFileId) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnDownloadInfoSaved(webFileId); });
  return 0;
}

int32_t CFileEventDistributor::OnShareInfoSaved(const Hux::CStringW& webFileId) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnShareInfoSaved(webFileId); });
  return 0;
}

int32_t CFileEventDistributor::OnShareInfoRemoved(const Hux::CStringW& webFileId) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnShareInfoRemoved(webFileId); });
  return 0;
}

int32_t CFileEventDistributor::OnDownloadInfoRemoved(const Hux::CStringW& webFileId) {
  listeners_.ForEach([&](IFileEventListener* l) { l->OnDownloadInfoRemoved(webFileId); });
  return 0;
}

}  // namespace ns_kelu_messager
