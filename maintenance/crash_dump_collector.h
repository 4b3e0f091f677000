#pragma once
// Collects crash dumps and logs of runs that crashed or hung and uploads them (action mode).

#include <vector>

#include "hux/cstring.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}

class CrashDumpCollector {
 public:
  // Starts the uploads; their request ids are appended, the count incremented per upload.
  static void CollectAndUpload(QV_webservice::IQVWebServiceAPI* uploader, std::vector<Hux::CStringW>& requestIds,
                               int& count);
};

// The client's logs folder, with a trailing separator.
Hux::CStringW& GetLogsDirectory(Hux::CStringW& out);
