#pragma once
// The extension items of a message, carried unchanged between the XMPP record, the message and its row.

#include <vector>

#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

class IMessageExtension {
 public:
  virtual ~IMessageExtension() = default;
  virtual int AddItem(const qvx_xmpp::MessageExtensionItem& item) = 0;
  virtual const std::vector<qvx_xmpp::MessageExtensionItem>& GetItems() const = 0;
  virtual int GetItemCount() const = 0;
};

class CMessageExtension : public IMessageExtension {
 public:
  CMessageExtension() = default;
  explicit CMessageExtension(std::vector<qvx_xmpp::MessageExtensionItem> items) : items_(std::move(items)) {}

  int AddItem(const qvx_xmpp::MessageExtensionItem& item) override {
    items_.push_back(item);
    return 1;
  }
  const std::vector<qvx_xmpp::MessageExtensionItem>& GetItems() const override { return items_; }
  int GetItemCount() const override { return static_cast<int>(items_.size()); }

 private:
  std::vector<qvx_xmpp::MessageExtensionItem> items_;
};

// The create and destroy operations the messenger offers the user interface.
IMessageExtension* NewMessageExtension();
void FreeMessageExtension(IMessageExtension* extension);

}  // namespace ns_kelu_messager
