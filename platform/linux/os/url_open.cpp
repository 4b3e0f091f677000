/*
 * Hands a web or mail link to the desktop: the text is checked first, then goes to the opener
 * installed by the host or, without one, to xdg-open as a child process. A result of 1 from the
 * xdg-open path means only that the program was started, not that a page opened.
 */
#include "hux/url_open.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <thread>
#include <vector>

#include "hux/process.h"

namespace Hux {
namespace {

IURLOpener* g_opener = nullptr;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The first folder of $PATH holding an executable xdg-open; empty when none does.
std::string FindOpener() {
  const char* path = ::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;  // a relative entry could name the working folder
    std::string candidate = std::string(dir) + "/xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

int SpawnXdgOpen(const std::string& url) {
  const std::string program = FindOpener();
  if (program.empty()) return 0;
  SpawnedProcess child;
  // The link is passed as one argument with no shell in between, so characters such as & need no
  // quoting.
  if (!SpawnProcess(program, {"xdg-open", url}, {}, &child)) return 0;
  // The descriptor is not needed, since the wait below goes by process id.
  if (child.pidfd >= 0) ::close(child.pidfd);
  // Reaped off the caller's thread so the opener never blocks it and leaves no zombie.
  const int pid = child.pid;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return 1;
}

}  // namespace

bool IsBrowserSafeURL(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  if (StartsWithNoCase(url, "mailto:")) return true;
  size_t hostStart = 0;
  if (StartsWithNoCase(url, "https://")) {
    hostStart = 8;
  } else if (StartsWithNoCase(url, "http://")) {
    hostStart = 7;
  } else {
    return false;
  }
  return hostStart < url.size() && url[hostStart] != '/';
}

void HostInstallURLOpener(IURLOpener* opener) { g_opener = opener; }

int OpenURLInBrowser(const std::string& url) {
  if (!IsBrowserSafeURL(url)) return 0;
  return g_opener ? g_opener->Open(url) : SpawnXdgOpen(url);
}

}  // namespace Hux
