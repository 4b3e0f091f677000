#pragma once
// Properties for the optional crash reporter.

#include "hux/cstring.h"

// Where crash-report properties go instead of the reporter library (tests record them).
class CrashReportRecorder {
 public:
  virtual int AddProperty(const Hux::CStringW& name, const Hux::CStringW& value, int flag) = 0;

 protected:
  ~CrashReportRecorder() = default;
};

// Installs the recorder (null: the reporter library again). Not owned. Main thread only.
void SetCrashReportRecorder(CrashReportRecorder* recorder);

// Hands the property to the installed recorder, else to the crash reporter when its library is already
// loaded (it is never loaded here); -1 when the library or its export is missing.
int AddCrashReportProperty(const Hux::CStringW& name, const Hux::CStringW& value, int flag);
