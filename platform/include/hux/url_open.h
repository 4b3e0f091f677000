#pragma once
// Opening a web or mail link in the desktop's default program.
//
// Only http and https links with a host and mailto links are opened; a link with a blank, a control
// character or any other scheme is refused. The link goes to xdg-open as one argument (no shell).

#include <string>
#include <string_view>

#include "hux/export.h"

namespace Hux {

// True for a link the desktop may be asked to open (see above).
HUX_API bool IsBrowserSafeURL(std::string_view url);

// Hands a link to the desktop; tests install a recording double.
class HUX_API IURLOpener {
 public:
  virtual ~IURLOpener() = default;
  // 1 when the link was handed over, 0 when not.
  virtual int Open(const std::string& url) = 0;
};

// The opener used from now on; null goes back to xdg-open. Not owned.
HUX_API void HostInstallURLOpener(IURLOpener* opener);

// 1 when a safe link was handed to the installed opener (or to xdg-open); 0 refused or not started.
HUX_API int OpenURLInBrowser(const std::string& url);

}  // namespace Hux
