#pragma once
// The app provider: the host's side of the application object (UI provider, main loop, idle handlers).

#include <cstdint>
#include <vector>

#include "hux/export.h"
#include "hux/message_loop.h"

namespace Hux {

class IQVUIProvider;

class HUX_API IQVIdleHandler {
 public:
  virtual void OnIdle() = 0;  // 0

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
