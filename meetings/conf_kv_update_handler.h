#pragma once
// Handlers of single keys of the key/value updates a meeting process sends; the instance owns one of each.

#include <memory>
#include <vector>

#include "hux/cstring.h"

class CQVXConfInstance;

class IConfKVUpdateHandler {
 public:
  explicit IConfKVUpdateHandler(CQVXConfInstance* instance) : instance_(instance) {}
  virtual ~IConfKVUpdateHandler() = default;
  // 1 when applied, 0 when not.
  virtual int Handle(const Hux::CStringW& value) = 0;
  virtual const char16_t* GetKey() const = 0;

 protected:
  CQVXConfInstance* instance_;
};

// The eleven handlers in table order.
std::vector<std::unique_ptr<IConfKVUpdateHandler>> CreateConfKVUpdateHandlers(CQVXConfInstance* instance);
