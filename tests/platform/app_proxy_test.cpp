/*
 * Checks how the proxy keeps its list of idle handlers and walks it on each dispatch. Handlers
 * append their names to one shared log, so the log's order shows who ran and when. An optional
 * action on a handler changes the list, or frees another handler, while the pass is still running.
 * Dispatch is called directly, except in the tick test, where a timer on a manual loop drives it.
 */
#include "hux/app_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hux/timer.h"
#include "platform/testing/manual_loop.h"

namespace {

class Handler final : public Hux::IQVIdleHandler {
 public:
  Handler(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void OnIdle() override {
    // The name is logged before the action runs, so a handler that removes itself still shows up
    // in that pass.
    log_->push_back(name_);
    if (action) action();
  }
  std::function<void()> action;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// The application's 100 ms timer: each tick dispatches the idle message.
class IdleTimer : public Hux::CTimer {
 public:
  explicit IdleTimer(Hux::IQVAppProvider* provider) : provider_(provider) {}
  void OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) override { provider_->DispatchIdleMessage(); }

 private:
  Hux::IQVAppProvider* provider_;
};

class AppProxyTest : public ::testing::Test {
 protected:
  hux_test::ManualLoop loop_;
  Hux::CQVAppProxy proxy_;
  std::vector<std::string> log_;
  Handler a_{"a", &log_}, b_{"b", &log_}, c_{"c", &log_}, d_{"d", &log_};
};

TEST_F(AppProxyTest, HandlersRunInRegistrationOrderOnEachTick) {
  proxy_.AddIdleHandle(&b_);
  proxy_.AddIdleHandle(&a_);
  proxy_.AddIdleHandle(&c_);
  IdleTimer timer(&proxy_);
  ASSERT_NE(timer.Start(100), 0u);
  // One millisecond short of the first tick, so no pass has run yet.
  loop_.RunFor(99);
  EXPECT_TRUE(log_.empty());
  // 99 + 201 = 300 ms, which covers the ticks at 100, 200 and 300: three passes of three handlers,
  // nine names.
  loop_.RunFor(201);
  EXPECT_EQ(log_, (std::vector<std::string>{"b", "a", "c", "b", "a", "c", "b", "a", "c"}));
}

TEST_F(AppProxyTest, AddingTwiceKeepsOneEntryAndRemovingUnknownDoesNothing) {
  proxy_.AddIdleHandle(&a_);
  proxy_.AddIdleHandle(&a_);
  proxy_.AddIdleHandle(nullptr);
  proxy_.RemoveIdleHandle(&b_);
  proxy_.DispatchIdleMessage();
  EXPECT_EQ(log_, (std::vector<std::string>{"a"}));
}

TEST_F(AppProxyTest, RemovalDuringAPass) {
  struct Case {
    const char* what;
    Handler* remover;
    Handler* removed;
    std::vector<std::string> first_pass, second_pass;
  };
  // Removing c_ from a_ takes effect in the same pass, giving {a, b}; removing a_ from c_ must not
  // make the walk skip or repeat a handler.
  const Case cases[] = {
      {"itself", &b_, &b_, {"a", "b", "c"}, {"a", "c"}},
      {"a later one", &a_, &c_, {"a", "b"}, {"a", "b"}},
      {"an earlier one", &c_, &a_, {"a", "b", "c"}, {"b", "c"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A new proxy for each case, because the case before has removed a handler from its own.
    Hux::CQVAppProxy proxy;
    log_.clear();
    for (Handler* h : {&a_, &b_, &c_}) {
      h->action = nullptr;
      proxy.AddIdleHandle(h);
    }
    tc.remover->action = [&proxy, removed = tc.removed] { proxy.RemoveIdleHandle(removed); };
    proxy.DispatchIdleMessage();
    EXPECT_EQ(log_, tc.first_pass);
    log_.clear();
    // Cleared so that the second pass removes nothing and shows only what the first one left.
    tc.remover->action = nullptr;
    proxy.DispatchIdleMessage();
    EXPECT_EQ(log_, tc.second_pass);
  }
}

TEST_F(AppProxyTest, HandlerAddedDuringAPassFirstRunsOnTheNext) {
  proxy_.AddIdleHandle(&a_);
  proxy_.AddIdleHandle(&b_);
  a_.action = [&] {
    proxy_.AddIdleHandle(&d_);
    a_.action = nullptr;
  };
  proxy_.DispatchIdleMessage();
  // d_ joined while a_ was running, yet the pass keeps to the handlers it started with.
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b"}));
  log_.clear();
  proxy_.DispatchIdleMessage();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "d"}));
}

TEST_F(AppProxyTest, RemovedAndDestroyedMidPassIsNeverCalled) {
  auto* doomed = new Handler("x", &log_);
  proxy_.AddIdleHandle(&a_);
  proxy_.AddIdleHandle(doomed);
  a_.action = [&] {
    proxy_.RemoveIdleHandle(doomed);
    delete doomed;
  };
  proxy_.DispatchIdleMessage();  // ASan reports a call into the freed handler
  EXPECT_EQ(log_, (std::vector<std::string>{"a"}));
}

TEST_F(AppProxyTest, ProviderDefaultsAndMessageLoop) {
  EXPECT_EQ(proxy_.GetUIProvider(), nullptr);
  auto* provider = reinterpret_cast<Hux::IQVUIProvider*>(&log_);  // opaque here: never dereferenced
  proxy_.UpdateUIProvider(provider);
  EXPECT_EQ(proxy_.GetUIProvider(), provider);
  EXPECT_EQ(proxy_.Op2(0, 0, 0), 1);
  EXPECT_EQ(proxy_.Op12(0, 0, 0), 1);
  EXPECT_EQ(proxy_.Op13(0, 0, 0, 0), 1);
  EXPECT_EQ(proxy_.GetMessageLoop(), Hux::CMessageLoop::Main());
}

}  // namespace
