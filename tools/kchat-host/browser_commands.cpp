/*
 * Runs the "browser ..." lines by driving the sign-in helper and the fake container behind it. The
 * login commands go through the helper, while landing on a page and failing one are done to the
 * container directly. Commands that may make the helper navigate then print the container's new
 * navigations, ahead of their own result line. The count of navigations already printed is shared
 * between commands.
 */
#include "tools/kchat-host/browser_commands.h"

#include <cstdlib>
#include <ostream>

#include "app/ptapp_api.h"
#include "browser/browser_engine.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_browser_container.h"
#include "signin/fb_auth_helper.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

size_t& Shown() {
  static size_t shown = 0;
  return shown;
}

// Queries and fragments carry codes and tokens: only the page's address is shown.
std::string Address(const std::string& url) { return ShownText(url.substr(0, url.find_first_of("?#"))); }

// Prints navigations from the shared count on, then moves the count to the end, so none is printed
// twice: with 2 shown and 3 recorded, only index 2 comes out.
void ShowNewPages(std::ostream& out) {
  hux_test::FakeBrowserContainer* browser = hux_test::LastFakeBrowserContainer();
  if (!browser) return;
  const auto& pages = browser->navigations();
  for (size_t i = Shown(); i < pages.size(); ++i) out << "host: browser opened " << Address(pages[i]) << std::endl;
  Shown() = pages.size();
}

// The rest of the line after the first `skip` words.
std::string Rest(const std::string& line, int skip) {
  size_t pos = 0;
  // Each round skips spaces, then one word, leaving pos on the space after it. For "browser page
  // URL My page" and 3 the rest is "My page", its inner spacing kept; a line ending within the
  // skipped words gives an empty string.
  for (int i = 0; i < skip; ++i) {
    pos = line.find_first_not_of(' ', pos);
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return std::string();
  }
  const size_t start = line.find_first_not_of(' ', pos);
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

void InstallStandInBrowser() {
  platform::HostInstallBrowserEngine(hux_test::CreateFakeBrowserContainer, hux_test::DestroyFakeBrowserContainer);
}

bool RunBrowserCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out) {
  // False only means the line belongs to another command; a missing browser or wrong usage is
  // still answered here and returns true.
  if (words.empty() || words[0] != "browser") return false;
  const std::string what = words.size() > 1 ? words[1] : "";
  CFBAuthHelper* helper = api ? api->GetFBAuthHelper() : nullptr;
  hux_test::FakeBrowserContainer* browser = hux_test::LastFakeBrowserContainer();
  if (!helper || !browser) {
    out << "host: browser -> " << Word("no browser") << std::endl;
    return true;
  }
  if (what == "google" || what == "facebook") {
    Hux::CStringA url;
    const int built = what == "google" ? helper->BuildGoogleLoginURL(url) : helper->BuildFacebookLoginURL(url);
    // A login address that could not be built is not navigated to, and the result shows 0.
    const int opened = built ? helper->NavigateTo(Hux::FromUtf8(url)) : 0;
    ShowNewPages(out);
    out << "host: browser " << what << " -> " << opened << std::endl;
  } else if (what == "sso" && words.size() == 3) {
    // The UI opens the SSO login page through the helper; only then may a result page sign in.
    const int opened = helper->NavigateTo(Hux::FromUtf8(words[2].c_str()));
    ShowNewPages(out);
    out << "host: browser sso -> " << opened << std::endl;
  } else if (what == "start" && words.size() == 2) {
    const int opened = helper->StartLogin();
    ShowNewPages(out);
    out << "host: browser start -> " << opened << std::endl;
  } else if (what == "page" && words.size() >= 3) {
    browser->Land(words[2], Rest(line, 3));
    ShowNewPages(out);
    out << "host: browser at " << Address(words[2]) << std::endl;
  } else if (what == "fail" && words.size() == 4) {
    // A code that is not a number reads as 0, as atoi gives it.
    browser->Fail(words[2], std::atoi(words[3].c_str()));
    out << "host: browser failed " << Address(words[2]) << std::endl;
  } else {
    out << UsageLine("browser") << std::endl;
  }
  return true;
}
