/*
 * Plays a browser container without an engine: tests set pages, and navigation only moves the
 * current address and calls the sink. Title and cookies are looked up by that address, so they
 * follow the last Land or Fail. The create function remembers the newest container so that a test
 * can reach one made by other code.
 */
#include "platform/testing/fake_browser_container.h"

#include <cstring>

namespace hux_test {

namespace {

// Returns a reference so that create and destroy can assign the pointer through it.
FakeBrowserContainer*& Last() {
  static FakeBrowserContainer* last = nullptr;
  return last;
}

// Cuts the text to capacity and ends it after that: "abcdef" with capacity 4 gives "abcd" and a
// zero in buffer[4].
void CopyOut(const std::string& text, char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

void FakeBrowserContainer::Land(const std::string& url) {
  // Set before the sink is called, so a sink that reads title or cookies in its callback gets the
  // new page.
  current_ = url;
  if (!sink_) return;
  sink_->OnBeforeNavigate(url.c_str(), 0);
  sink_->OnNavigateComplete(url.c_str());
}

void FakeBrowserContainer::Land(const std::string& url, const std::string& title) {
  // Changes only the title; cookies set earlier for the address stay.
  pages_[url].title = title;
  Land(url);
}

void FakeBrowserContainer::Fail(const std::string& url, int code) {
  current_ = url;
  if (sink_) sink_->OnNavigateError(url.c_str(), code, 0);
}

void FakeBrowserContainer::CreateContainerWindow(uint64_t parent, int, int) {
  parent_ = parent;
  // A made-up handle from 0x1000 to 0x1fff, so it is nonzero once created.
  window_ = 0x1000 + reinterpret_cast<uintptr_t>(this) % 0x1000;
}

void FakeBrowserContainer::Navigate(const char* url, int) {
  const std::string text = url ? url : "";
  navigations_.push_back(text);
  if (landOnNavigate_) Land(text);
}

// The buffer holds capacity + 1 bytes, as the container's callers size it.
int FakeBrowserContainer::GetCookies(const char*, char* buffer, int capacity) {
  auto it = pages_.find(current_);
  const Page page = it == pages_.end() ? Page() : it->second;
  if (page.cookieResult != 0) return page.cookieResult;
  CopyOut(page.cookies, buffer, capacity);
  return 0;
}

void FakeBrowserContainer::GetTitle(char* buffer, int capacity) {
  auto it = pages_.find(current_);
  CopyOut(it == pages_.end() ? std::string() : it->second.title, buffer, capacity);
}

IPrsContainer* CreateFakeBrowserContainer(IPrsContainerSink* sink) {
  Last() = new FakeBrowserContainer(sink);
  return Last();
}

void DestroyFakeBrowserContainer(IPrsContainer* container) {
  auto* fake = static_cast<FakeBrowserContainer*>(container);
  // Destroying an older container leaves the record of a newer one alone.
  if (Last() == fake) Last() = nullptr;
  delete fake;
}

FakeBrowserContainer* LastFakeBrowserContainer() { return Last(); }

}  // namespace hux_test
