#pragma once
// Free functions through which the module reaches the application object; each answers its fallback
// when there is no application object, so no caller has to test for it.

#include <cstdint>

#include "hux/cstring.h"

// A download by the web-service module; 0 without the application or the web service.
int PTAppStartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                       Hux::CStringW& outRequestId);
// The legacy chat's value for the id; 0 without the application or an entry.
intptr_t GetPTAppXmppBuddyValue(const Hux::CStringW& id);
// One more change for the data helper's coalesced refresh; nothing without the application.
void PTAppScheduleDataHelperRefresh();
