/*
 * Splits an add-contact request into an interface that reads it and switches it between handled
 * and pending, and a record that also lets its owner fill in each field. The calls change memory
 * only; storing the result is up to the caller.
 */
#pragma once
// One pending or handled add-contact request. The data store creates, stores, orders and deletes them.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/time.h"

namespace ns_kelu_messager {

class IKeluSubscribeRequest {
 public:
  virtual int32_t GetRowId() const = 0;
  virtual Hux::CStringW GetJid() const = 0;
  virtual Hux::Time GetTime() const = 0;
  virtual Hux::CStringW GetMessage() const = 0;
  virtual int GetValueA() const = 0;
  virtual int IsHandled() const = 0;
  virtual int GetKind() const = 0;
  virtual int GetState() const = 0;
  virtual void MarkHandled() = 0;
  virtual void MarkPending() = 0;

 protected:
  // Not public, so holders of the interface cannot delete a request; its owner does so through the
  // class below.
  ~IKeluSubscribeRequest() = default;
};

class CKeluSubsrcibeRequest : public IKeluSubscribeRequest {
 public:
  CKeluSubsrcibeRequest() = default;
  virtual ~CKeluSubsrcibeRequest() = default;

  int32_t GetRowId() const override { return rowId_; }
  Hux::CStringW GetJid() const override { return jid_; }
  Hux::Time GetTime() const override { return time_; }
  Hux::CStringW GetMessage() const override { return message_; }
  int GetValueA() const override { return valueA_; }
  // Exactly state 1 counts as handled; a state of 2 would read as not handled, though MarkPending
  // sets 0.
  int IsHandled() const override { return state_ == 1; }
  int GetKind() const override { return kind_; }
  int GetState() const override { return state_; }
  void MarkHandled() override { state_ = 1; }
  void MarkPending() override { state_ = 0; }

  void SetRowId(int32_t id) { rowId_ = id; }
  void SetJid(const Hux::CStringW& jid) { jid_ = jid; }
  void SetTime(Hux::Time time) { time_ = time; }
  void SetMessage(const Hux::CStringW& message) { message_ = message; }
  void SetValueA(int value) { valueA_ = value; }
  void SetKind(int kind) { kind_ = kind; }
  void SetState(int state) { state_ = state; }

 private:
  int32_t rowId_ = -1;
  Hux::CStringW jid_;
  Hux::Time time_;
  Hux::CStringW message_;
  // A new request holds 3, so the look-up for value A 0 described in IKeluSubscribeReqContainer
  // passes over it until SetValueA(0).
  int valueA_ = 3;
  int kind_ = 0;
  int state_ = 0;
};

// Newest first by whole seconds; equal or missing requests are equal (the caller's flag, when given,
// turns 1 on every false answer).
bool SubscribeRequestNewerFirst(const CKeluSubsrcibeRequest* a, const CKeluSubsrcibeRequest* b, int* flag);

}  // namespace ns_kelu_messager
