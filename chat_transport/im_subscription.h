/*
 * Keeps a request's jid and text, both fixed at construction, together with a state that starts at
 * 0 and can change later.
 */
#pragma once
// A pending subscription request of the legacy social-network chat.

#include "hux/cstring.h"

class IQVIMSubscription {
 public:
  virtual const Hux::CStringW& GetJid() const = 0;   // 0
  virtual const Hux::CStringW& GetText() const = 0;  // 1
  virtual int GetState() const = 0;                  // 2
  virtual ~IQVIMSubscription() = default;            // 3
};

class CQVIMSubscription : public IQVIMSubscription {
 public:
  CQVIMSubscription(const Hux::CStringW& jid, const Hux::CStringW& text) : jid_(jid), text_(text) {}

  const Hux::CStringW& GetJid() const override { return jid_; }
  const Hux::CStringW& GetText() const override { return text_; }
  int GetState() const override { return state_; }
  // Absent from the interface, so only code holding the concrete class can change the state.
  void SetState(int state) { state_ = state; }

 private:
  Hux::CStringW jid_;
  Hux::CStringW text_;
  int state_ = 0;
};
