#pragma once
// The app provider: the host's side of the application object (UI provider, main loop, idle handlers).

#include <cstdint>
#include <vector>

#include "hux/export.h"
#include "hux/message_loop.h"
#include "hux/time.h"

namespace Hux {

class IQVUIProvider;

// Idle duties that count in seconds and keep no due time of their own are checked at least this often.
constexpr TimeDelta kIdleQuietCheck = TimeDelta::FromSeconds(1);
// What IdleDueIn answers when nothing is armed: only other work can make a duty due.
constexpr TimeDelta kIdleNothingDue = TimeDelta::FromDays(1);

// When a stored time passes the due rule of the idle duties ("more than `limit` whole seconds since it,
// or at once when it lies ahead: the clock was set back"), counted from now.
inline TimeDelta IdleDueAfter(Time stored, Time now, TimeDelta limit) {
  if (stored > now) return TimeDelta();
  const TimeDelta left = stored + limit - now;
  return left > TimeDelta() ? left : TimeDelta();
}

class HUX_API IQVIdleHandler {
 public:
  virtual void OnIdle() = 0;  // 0
  // How long from now until this handler's next duty falls due; nothing can fall due before then unless
  // the loop runs other work (which brings the next pass forward anyway). Zero: at the next pass. A handler
  // that cannot tell keeps zero, and the passes keep their fixed period.
  virtual TimeDelta IdleDueIn(Time now) {  // 1
    (void)now;
    return TimeDelta();
  }

 protected:
  ~IQVIdleHandler() = default;
};

// Operations in the host's place order. Places 7 and 11 belong to the application object, which
// declares them itself.
class HUX_API IQVAppProvider {
 public:
  virtual ~IQVAppProvider() = default;                                    // 0
  virtual void UpdateUIProvider(IQVUIProvider* provider) = 0;             // 1
  virtual int Op2(intptr_t a, intptr_t b, intptr_t c) = 0;                // 2
  virtual int RunMainMessageLoop() = 0;                                   // 3
  virtual int HandleCommandLine(const char16_t* text) = 0;                // 4
  virtual void AddIdleHandle(IQVIdleHandler* handler) = 0;                // 5
  virtual void RemoveIdleHandle(IQVIdleHandler* handler) = 0;             // 6
  virtual void Op8(intptr_t a, intptr_t b, intptr_t c) = 0;               // 8
  virtual int InitOutlookIPCWindow(const char16_t* windowClassName) = 0;  // 9
  virtual void DispatchIdleMessage() = 0;                                 // 10
  virtual int Op12(intptr_t a, intptr_t b, intptr_t c) = 0;               // 12
  virtual int Op13(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;   // 13
};

class HUX_API CQVAppProxy : public IQVAppProvider {
 public:
  CQVAppProxy();
  ~CQVAppProxy() override;
  CQVAppProxy(const CQVAppProxy&) = delete;
  CQVAppProxy& operator=(const CQVAppProxy&) = delete;

  void UpdateUIProvider(IQVUIProvider* provider) override;
  int Op2(intptr_t a, intptr_t b, intptr_t c) override;  // 1
  // Runs the main loop on the calling thread until PostQuitMessage; returns its code.
  int RunMainMessageLoop() override;
  int HandleCommandLine(const char16_t* text) override;  // 0 here; the application handles it
  // Adding a handler twice keeps one entry; removing an unknown one does nothing.
  void AddIdleHandle(IQVIdleHandler* handler) override;
  void RemoveIdleHandle(IQVIdleHandler* handler) override;
  void Op8(intptr_t a, intptr_t b, intptr_t c) override;
  int InitOutlookIPCWindow(const char16_t* windowClassName) override;  // 0 here
  // Each registered handler once, in registration order, over a snapshot taken at the start: a
  // handler removed during the pass before its turn is skipped, one added during it waits a pass.
  void DispatchIdleMessage() override;
  // The soonest IdleDueIn of the registered handlers; `none` without handlers.
  TimeDelta NextIdleDueIn(Time now, TimeDelta none) const;
  int Op12(intptr_t a, intptr_t b, intptr_t c) override;              // 1
  int Op13(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;  // 1

  IQVUIProvider* GetUIProvider() const { return ui_provider_; }
  const std::vector<IQVIdleHandler*>& GetIdleHandlers() const { return idle_handlers_; }
  CMessageLoop* GetMessageLoop() const;

 private:
  IQVUIProvider* ui_provider_ = nullptr;
  std::vector<IQVIdleHandler*> idle_handlers_;
};

}  // namespace Hux
