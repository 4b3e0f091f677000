/*
 * Lets a single IFileEventListener stand for many: a source reports to this object, which is a
 * listener itself, and it repeats the event to those added. Registration and the visiting rules
 * live in EventDistributor, to which the calls are forwarded.
 */
#pragma once

#include "chat_transport/event_distributor.h"
#include "chat_transport/file_event_listener.h"

namespace ns_kelu_messager {

// Passes each file event on to every registered listener.
class CFileEventDistributor : public IFileEventListener {
 public:
  CFileEventDistributor() = default;
  ~CFileEventDistributor() override = default;

  // Passing this makes the set refuse the distributor itself; otherwise its first event would call
  // back into the same handler without end.
  void AddListener(IFileEventListener* listener) { listeners_.AddListener(listener, this); }
  void RemoveListener(IFileEventListener* listener) { listeners_.RemoveListener(listener); }
  void Clear() { listeners_.Clear(); }
  size_t GetListenerCount() const { return listeners_.GetListenerCount(); }

  int32_t OnFileInfoAdded(const FileInfoRow& row) override;
  int32_t OnFileInfoUpdated(const FileInfoRow& row) override;
  int32_t OnFileInfoDeleted(const FileInfoRow& row) override;
  int32_t OnFileListEntryRemoved(const Hux::CStringW& webFileId) override;
  int32_t OnFileShareAdded(const FileShareRow& row) override;
  int32_t OnFileShareUpdated(const FileShareRow& row) override;
  int32_t OnDownloadInfoSaved(const Hux::CStringW& webFileId) override;
  int32_t OnShareInfoSaved(const Hux::CStringW& webFileId) override;
  int32_t OnShareInfoRemoved(const Hux::CStringW& webFileId) override;
  int32_t OnDownloadInfoRemoved(const Hux::CStringW& webFileId) override;

 private:
  // Holds plain pointers, so a listener must be removed before it is destroyed.
  EventDistributor<IFileEventListener> listeners_;
};

}  // namespace ns_kelu_messager
