/*
 * Routes each entry of a server notice to a registered handler and ticks the sync services.
 * Deliver runs in two passes, so handlers hear of completion only after the whole record has been
 * handed out. Registered objects are called through raw pointers, so they must outlive their
 * registration.
 */
#include "messenger/notice_handler_registry.h"

#include <algorithm>
#include <utility>

#include "hux/string_convert.h"
#include "sync/sync_service.h"

namespace ns_kelu_messager {

int NoticeHandlerRegistry::RegisterSyncService(ns_kelu_syncer::SyncableService* service) {
  if (!service || std::find(syncServices_.begin(), syncServices_.end(), service) != syncServices_.end()) return 0;
  syncServices_.push_back(service);
  return 1;
}

void NoticeHandlerRegistry::TickSyncServices() {
  // By index: a tick that registers a service or empties the registry leaves the walk valid.
  for (size_t i = 0; i < syncServices_.size(); ++i) syncServices_[i]->OnTimer();
}

int NoticeHandlerRegistry::RegisterHandler(INoticeHandler* handler) {
  return handler && handlers_.insert(handler).second ? 1 : 0;
}

int NoticeHandlerRegistry::StatusOfCode(int32_t code) {
  switch (code) {
    case 1:
    case 4:
      return 2;
    case 2:
      return 1;
    case 3:
      return 3;
    default:
      return 0;
  }
}

void NoticeHandlerRegistry::Deliver(const NoticeRecord& record) {
  // One pair per handled entry, in entry order: a handler that took three entries gets three
  // completion calls, even for equal keys.
  std::vector<std::pair<INoticeHandler*, Hux::CStringW>> found;
  for (const NoticeEntry& entry : record.entries) {
    Hux::CStringW key(Hux::Utf8ToUtf16(entry.key.view()));
    INoticeHandler* handler = nullptr;
    // The set is ordered by address, so if two handlers accept one key, registration order does
    // not decide which gets it.
    for (INoticeHandler* candidate : handlers_) {
      if (candidate->AcceptsKey(key)) {
        handler = candidate;
        break;
      }
    }
    if (!handler) continue;
    std::vector<NoticeResult> results;
    // An entry's own value is passed on only when it has no items.
    if (entry.items.empty()) {
      results.push_back({key, entry.value});
    } else {
      for (const Hux::CStringA& item : entry.items) results.push_back({key, item});
    }
    handler->OnNotice(results, StatusOfCode(entry.code));
    found.emplace_back(handler, key);
  }
  for (const auto& [handler, key] : found) handler->OnNoticeComplete(key);
}

void NoticeHandlerRegistry::Clear() {
  syncServices_.clear();
  handlers_.clear();
}

}  // namespace ns_kelu_messager
