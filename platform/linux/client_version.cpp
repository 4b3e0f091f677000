/*
 * Answers the client's version, a text fixed when the program is built.
 */
#include "hux/client_version.h"

#ifndef KCHAT_CLIENT_VERSION
#define KCHAT_CLIENT_VERSION "1.0.0"
#endif

namespace Hux {

CStringA GetCurrentVersion() { return CStringA(KCHAT_CLIENT_VERSION); }

}  // namespace Hux
