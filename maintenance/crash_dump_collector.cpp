#include "maintenance/crash_dump_collector.h"

#include "hux/file.h"

namespace {
constexpr int kLogsFolderKind = 6;
}

// The crash-folder walk and upload arrive with the maintenance subsystem: nothing is uploaded yet.
void CrashDumpCollector::CollectAndUpload(QV_webservice::IQVWebServiceAPI*, std::vector<Hux::CStringW>&, int&) {}

Hux::CStringW& GetLogsDirectory(Hux::CStringW& out) {
  out = Hux::CFileName::GetSpecialDirectory(kLogsFolderKind, 0);
  out += Hux::kPathSep;
  out += u"logs";
  out += Hux::kPathSep;
  return out;
}
