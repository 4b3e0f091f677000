#pragma once
// The notification handler registry: handler objects that take server notices by key, and further
// registered values (sync services). Both are kept as pointers, never narrowed to 32-bit numbers, and both
// are emptied per account. The registry does not own what it holds: a registrant stays alive until the
// account's reset or the messenger's end.

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/xmpp_sinks.h"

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
  int RegisterValue(const void* value);
  int RegisterHandler(INoticeHandler* handler);
  // Hands each entry to the handler that accepts its key, then tells each handler found that it is done.
  void Deliver(const NoticeRecord& record);
  void Clear();
  size_t Size() const { return values_.size() + handlers_.size(); }
  // The handler status of a notice code: 1 and 4 → 2, 2 → 1, 3 → 3, any other → 0.
  static int StatusOfCode(int32_t code);

 private:
  std::set<const void*> values_;
  std::set<INoticeHandler*> handlers_;
};

}  // namespace ns_kelu_messager
