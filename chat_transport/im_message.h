/*
 * Describes a chat message through an interface of getters and setters and implements it with one
 * field per value. The exception is the unread state, whose setter also tells the host to refresh,
 * while MarkRead changes it silently. A new message starts unread and stamped with the current
 * time, so code that builds one for another moment calls SetTime afterwards.
 */
#pragma once
// A one-to-one message of the legacy social-network chat.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/time.h"

// A forward declaration is enough because only the pointer is held here; the call on it is made in
// the .cpp.
class ILegacyChatHost;

class IQVXIMMessage {
 public:
  virtual int GetUnreadState() const = 0;                 // 0
  virtual const Hux::CStringW& GetFrom() const = 0;       // 1
  virtual const Hux::CStringW& GetTo() const = 0;         // 2
  virtual const Hux::CStringW& GetBody() const = 0;       // 3
  virtual Hux::CTime GetTime() const = 0;                 // 4
  virtual int GetFilingValue() const = 0;                 // 5
  // The one setter with an effect beyond its field: the implementation calls the host even if the
  // state stays the same. MarkAllRead avoids such repeats by testing the state first.
  virtual void SetUnreadState(int state) = 0;             // 6
  virtual void SetFrom(const Hux::CStringW& from) = 0;    // 7
  virtual void SetTo(const Hux::CStringW& to) = 0;        // 8
  virtual void SetBody(const Hux::CStringW& body) = 0;    // 9
  virtual void SetTime(Hux::CTime time) = 0;              // 10
  virtual void SetFilingValue(int value) = 0;             // 11
  virtual int GetSubType() const = 0;                     // 12
  virtual void SetSubType(int subType) = 0;               // 13
  virtual const Hux::CStringW& GetExtra() const = 0;      // 14
  virtual void SetExtra(const Hux::CStringW& extra) = 0;  // 15
  virtual ~IQVXIMMessage() = default;                     // 16
};

class CQVXIMMessage : public IQVXIMMessage {
 public:
  // `host` (not owned, may be null) hears of read-state changes so the buddy list is refreshed.
  explicit CQVXIMMessage(ILegacyChatHost* host = nullptr) : host_(host) {}

  int GetUnreadState() const override { return unread_; }
  const Hux::CStringW& GetFrom() const override { return from_; }
  const Hux::CStringW& GetTo() const override { return to_; }
  const Hux::CStringW& GetBody() const override { return body_; }
  Hux::CTime GetTime() const override { return time_; }
  int GetFilingValue() const override { return filingValue_; }
  void SetUnreadState(int state) override;
  void SetFrom(const Hux::CStringW& from) override { from_ = from; }
  void SetTo(const Hux::CStringW& to) override { to_ = to; }
  void SetBody(const Hux::CStringW& body) override { body_ = body; }
  void SetTime(Hux::CTime time) override { time_ = time; }
  void SetFilingValue(int value) override { filingValue_ = value; }
  int GetSubType() const override { return subType_; }
  void SetSubType(int subType) override { subType_ = subType; }
  const Hux::CStringW& GetExtra() const override { return extra_; }
  void SetExtra(const Hux::CStringW& extra) override { extra_ = extra; }
  // Read from the start (the user's own messages), without a refresh.
  void MarkRead() { unread_ = 0; }

 private:
  // Has to outlive the message or be null, because SetUnreadState uses it with no check other than
  // for null.
  ILegacyChatHost* host_ = nullptr;
  Hux::CStringW from_;
  Hux::CStringW to_;
  Hux::CStringW body_;
  // Evaluated when the object is constructed, giving each message its own creation time until
  // SetTime replaces it.
  Hux::CTime time_ = Hux::CTime::GetCurrentTime();
  // The session treats any value other than 0 as unread.
  int unread_ = 1;
  int filingValue_ = 0;
  int subType_ = 0;
  Hux::CStringW extra_;
};
