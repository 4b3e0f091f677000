/*
 * Groups the messages exchanged with one peer. Messages enter through Append on the concrete
 * class; readers get them by index or as an unread list, as pointers to objects the session still
 * owns. Those pointers end with the session, since nothing here removes a single message.
 */
#pragma once
// A conversation of the legacy social-network chat; owns its messages in filing order.

#include <memory>
#include <vector>

#include "chat_transport/im_message.h"
#include "hux/cstring.h"

class IQVXIMSession {
 public:
  virtual const Hux::CStringW& GetPeer() const = 0;                           // 0
  virtual int GetMessageCount() const = 0;                                    // 1
  // Not const, because handing out a message also marks it read; GetUnreadMessages leaves the
  // state alone.
  virtual IQVXIMMessage* GetMessageAt(int index) = 0;                         // 2
  virtual int GetUnreadCount() const = 0;                                     // 3
  virtual int GetUnreadMessages(std::vector<IQVXIMMessage*>& out) const = 0;  // 4
  virtual int MarkAllRead() = 0;                                              // 5
  virtual ~IQVXIMSession() = default;                                         // 6
};

class CQVXIMSession : public IQVXIMSession {
 public:
  explicit CQVXIMSession(const Hux::CStringW& peer) : peer_(peer) {}

  const Hux::CStringW& GetPeer() const override { return peer_; }
  int GetMessageCount() const override { return static_cast<int>(messages_.size()); }
  IQVXIMMessage* GetMessageAt(int index) override;
  int GetUnreadCount() const override;
  int GetUnreadMessages(std::vector<IQVXIMMessage*>& out) const override;
  int MarkAllRead() override;

  // Null must not be passed, as the other methods use the stored messages without a check.
  void Append(std::unique_ptr<CQVXIMMessage> message) { messages_.push_back(std::move(message)); }

 private:
  Hux::CStringW peer_;
  // Messages live on the heap apart from the vector, so pointers already handed out survive its
  // growth.
  std::vector<std::unique_ptr<CQVXIMMessage>> messages_;
};
