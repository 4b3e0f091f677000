#pragma once
// Properties for the optional crash reporter.

#include "hux/cstring.h"

// Hands the property to the crash reporter when its library is already loaded (it is never loaded
// here); -1 when the library or its export is missing.
int AddCrashReportProperty(const Hux::CStringW& name, const Hux::CStringW& value, int flag);
