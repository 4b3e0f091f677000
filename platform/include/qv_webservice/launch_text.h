#pragma once
// The launch texts the web-service stand-in parses into LaunchParameters (its operation 0):
//   kchat://<action>?<key>=<value>&...      action start 1, join 2, schedule 3, profile 6
//   https://<host>/j/<number>?pwd=...       a join link of the web portal (2); /s/<number> starts (1)
//   https://<sign-in host><callback path>?code=...&state=...&error=...&error_code=...   sign-in callback (8)
// Keys are those of the IPC switches (cid, conf.no, kc, pwd, pk, tk, stype, sid, token, rtoken, uid, uname,
// mcv, browser) plus confno, share, from and launchtype; values are percent-decoded UTF-8, unknown keys are
// skipped. Parameters come from the query only, never from a '#' fragment; a link whose meeting number is no
// meeting number (IsMeetingNumberText) is refused. A sign-in callback is recognised only when scheme, host and path are
// exactly the sign-in ones: no user part, no port, no other path. 8-bit text 5 holds the link's host.

#include <cstddef>
#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/web_service_records.h"

namespace QV_webservice {

inline constexpr char kSignInCallbackHost[] = "signin.kchat.example";
inline constexpr char kSignInCallbackPath[] = "/client/callback";
inline constexpr size_t kMaxLaunchTextBytes = 8192;

// A meeting number of outside input: 1 to 19 decimal digits, no sign, greater than 0 and within 64 bits.
HUX_API bool IsMeetingNumberText(std::u16string_view text);

// 1 with `out` filled (launch type in values[0]); 0 for a text that is no launch text or is too long, with
// `out` left as it was.
HUX_API int ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out);

}  // namespace QV_webservice
