#pragma once
// Collects crash dumps and logs of runs that crashed or hung and uploads them (action mode): at most 9
// crash folders per run and 16 files per folder; folders already sent, empty ones and a second hang-dump
// folder are deleted. In the data-security mode the files are deleted instead of uploaded.

#include <vector>

#include "hux/cstring.h"
#include "hux/file.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}

// The dump of one crash folder.
struct CrashDumpRecord {
  static constexpr int kNormalDump = 1;
  static constexpr int kHangDump = 2;
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW folderName;
  Hux::CStringW dumpFileName;
  int kind = kNormalDump;

  bool IsComplete() const { return !folderName.IsEmpty() && !dumpFileName.IsEmpty(); }
};

class CrashDumpCollector {
 public:
  static constexpr int kMaxFoldersPerRun = 9;
  static constexpr int kMaxFilesPerFolder = 16;

  // Starts the uploads; their request ids are appended, the count incremented per folder counted as sent.
  static void CollectAndUpload(QV_webservice::IQVWebServiceAPI* uploader, std::vector<Hux::CStringW>& requestIds,
                               int& count);
  // -1 bad arguments; 0 uploaded (or files deleted in data-security mode); 1 already sent, 2 nothing to
  // collect, 3 a second hang dump: the caller deletes the folder.
  static int ProcessCrashFolder(const Hux::CStringW& logsFolder, const Hux::CStringW& folderName,
                                QV_webservice::IQVWebServiceAPI* uploader, Hux::CStringW& requestId,
                                CrashDumpRecord& folder, CrashDumpRecord& run);
  // 0 for a second hang dump in one run; the first becomes the run's record.
  static int AcceptHangDump(CrashDumpRecord& run, const CrashDumpRecord& folder);
};

// The client's logs folder, with a trailing separator.
Hux::CStringW& GetLogsDirectory(Hux::CStringW& out);
// Removes a path with everything in it (only inside the data folder); 1 on success.
int DeletePathSilently(const Hux::CStringW& path, int permanent);
// 1 when the file was deleted; 0 for an empty path.
int DeleteFileSafe(const Hux::CStringW& path);
Hux::CFileName CFileNameFromString(const Hux::CStringW& text);
