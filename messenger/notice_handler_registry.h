#pragma once
// The notification handler registry: handler objects that take server notices by key, and the sync services
// the messenger's timer drives. Both are kept as pointers, never narrowed to 32-bit numbers, and both are
// emptied per account. The registry does not own what it holds: a registrant stays alive until the account's
// reset or the messenger's end.

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace ns_kelu_syncer {
class SyncableService;
}

namespace ns_kelu_messager {

// A server notice as the XMPP client reads it.
using NoticeEntry = qvx_xmpp::NotificationEntry;
using NoticeRecord = qvx_xmpp::NotificationRecord;

// What a handler receives: the entry's key with one sub-item (or with the entry's value when it has none).
struct NoticeResult {
  Hux::CStringW key;
  Hux::CStringA item;
};

class INoticeHandler {
 public:
  virtual bool AcceptsKey(const Hux::CStringW& key) = 0;
  virtual void OnNotice(const std::vector<NoticeResult>& results, int status) = 0;
  virtual void OnNoticeComplete(const Hux::CStringW& key) = 0;

 protected:
  ~INoticeHandler() = default;
};

class NoticeHandlerRegistry {
 public:
  // 1 for a non-null pointer not yet registered in its set.
  int RegisterSyncService(ns_kelu_syncer::SyncableService* service);
  int RegisterHandler(INoticeHandler* handler);
  // One tick of every sync service, in the order they were registered.
  void TickSyncServices();
  // Hands each entry to the handler that accepts its key, then tells each handler found that it is done.
  void Deliver(const NoticeRecord& record);
  void Clear();
  void DropSyncServices() { syncServices_.clear(); }
  size_t Size() const { return syncServices_.size() + handlers_.size(); }
  // The handler status of a notice code: 1 and 4 → 2, 2 → 1, 3 → 3, any other → 0.
  static int StatusOfCode(int32_t code);

 private:
  std::vector<ns_kelu_syncer::SyncableService*> syncServices_;
  std::set<INoticeHandler*> handlers_;
};

}  // namespace ns_kelu_messager
