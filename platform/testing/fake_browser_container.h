#pragma once
// A scriptable stand-in for the browser engine's container: pages by address with a title and cookies, and the
// user's part scripted as "the page went to this address" (Land) or "loading it failed" (Fail). Navigations are
// recorded; a navigation lands on its page at once unless told otherwise.

#include <map>
#include <string>
#include <vector>

#include "browser/prs_container.h"

namespace hux_test {

class FakeBrowserContainer : public IPrsContainer {
 public:
  explicit FakeBrowserContainer(IPrsContainerSink* sink) : sink_(sink) {}
  virtual ~FakeBrowserContainer() = default;

  struct Page {
    std::string title;
    std::string cookies;
    int cookieResult = 0;  // nonzero: reading the cookies fails
  };
  void SetPage(const std::string& url, const Page& page) { pages_[url] = page; }
  // The page went to `url` (as after the user signed in): before-navigate, then navigate-complete.
  void Land(const std::string& url);
  void Land(const std::string& url, const std::string& title);
  void Fail(const std::string& url, int code);
  void set_land_on_navigate(bool land) { landOnNavigate_ = land; }

  const std::vector<std::string>& navigations() const { return navigations_; }
  const std::string& current_url() const { return current_; }
  uint64_t window() const { return window_; }
  uint64_t parent() const { return parent_; }
  const std::vector<intptr_t>& op19_values() const { return op19_; }
  const std::vector<intptr_t>& op24_values() const { return op24_; }

  // IPrsContainer
  void CreateContainerWindow(uint64_t parent, int a, int b) override;
  uint64_t GetContainerWindow() override { return window_; }
  void Navigate(const char* url, int flag) override;
  int GetCookies(const char* url, char* buffer, int capacity) override;
  void GetTitle(char* buffer, int capacity) override;
  void Op19(intptr_t value) override { op19_.push_back(value); }
  void Op24(intptr_t value) override { op24_.push_back(value); }

 private:
  IPrsContainerSink* sink_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> navigations_;
  std::string current_;
  bool landOnNavigate_ = true;
  uint64_t window_ = 0;
  uint64_t parent_ = 0;
  std::vector<intptr_t> op19_, op24_;
};

// The stand-in engine's entry points, and the container it made last (null once destroyed).
IPrsContainer* CreateFakeBrowserContainer(IPrsContainerSink* sink);
void DestroyFakeBrowserContainer(IPrsContainer* container);
FakeBrowserContainer* LastFakeBrowserContainer();

}  // namespace hux_test
