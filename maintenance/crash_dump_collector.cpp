/*
 * Finds crash folders below the client's logs folder and hands their files to the web service, one
 * request per folder. CollectAndUpload walks the folders and ProcessCrashFolder sorts the files of
 * one; its result decides whether the folder is counted, deleted or left alone. A single run
 * record passes through all folders, which is how a second hang dump is recognised.
 */
#include "maintenance/crash_dump_collector.h"

#include <unistd.h>

#include "hux/log.h"
#include "hux/security_state.h"
#include "qv_webservice/web_service_api.h"

namespace {

constexpr int kLogsFolderKind = 6;
constexpr char16_t kCrashFolderPrefix[] = u"kelucrash_";
constexpr char16_t kDumpPrefix[] = u"qvxcrash_";
constexpr char16_t kHangDumpMark[] = u"qvxcrash_hang_";
constexpr char16_t kSentMark[] = u"log_file_sent_";
constexpr char16_t kZipMark[] = u".zip";

bool StartsWith(const Hux::CStringW& text, const char16_t* prefix) { return text.Find(prefix) == 0; }
bool Contains(const Hux::CStringW& text, const char16_t* part) { return text.Find(part) >= 0; }

// Walks a folder's entries; valid while the current entry has a name.
class FolderWalk {
 public:
  explicit FolderWalk(const Hux::CStringW& folder) : handle_(hux_fs_find_first(folder.c_str(), &data_)) {}
  ~FolderWalk() {
    if (handle_) hux_fs_find_close(handle_);
  }
  // A copy would close the same find handle a second time.
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;
  bool Valid() const { return handle_ && !data_.name.IsEmpty(); }
  const Hux::CStringW& Name() const { return data_.name; }
  bool IsDirectory() const { return (data_.attributes & Hux::HuxFindData::kAttributeDirectory) != 0; }
  void Next() {
    if (handle_) hux_fs_find_next(handle_, &data_);
  }

 private:
  // Must stay declared before handle_: members are initialised in declaration order, and the
  // initialiser of handle_ already writes the first entry into data_.
  Hux::HuxFindData data_;
  void* handle_;
};

}  // namespace

Hux::CStringW& GetLogsDirectory(Hux::CStringW& out) {
  out = Hux::CFileName::GetSpecialDirectory(kLogsFolderKind, 0);
  // An empty base stays empty, so that callers can test for it; with the separators added it would
  // look like a real path.
  if (out.IsEmpty()) return out;
  out += Hux::kPathSep;
  out += u"logs";
  out += Hux::kPathSep;
  return out;
}

int DeletePathSilently(const Hux::CStringW& path, int) {
  // Nothing is kept for undo here: the folders deleted are the client's own crash folders.
  return path.IsEmpty() ? 0 : hux_fs_rmdirs(path.c_str());
}

int DeleteFileSafe(const Hux::CStringW& path) {
  if (path.IsEmpty()) return 0;
  return ::unlink(Hux::CFileName::ToNative(path).c_str()) == 0 ? 1 : 0;
}

Hux::CFileName CFileNameFromString(const Hux::CStringW& text) { return Hux::CFileName(text); }

// Folders without a hang dump pass and leave run untouched. For a normal, a hang and another hang
// folder the results are 1, 1 and 0.
int CrashDumpCollector::AcceptHangDump(CrashDumpRecord& run, const CrashDumpRecord& folder) {
  if (folder.kind != CrashDumpRecord::kHangDump) return 1;
  if (run.IsComplete()) return 0;
  run = folder;
  return 1;
}

int CrashDumpCollector::ProcessCrashFolder(const Hux::CStringW& logsFolder, const Hux::CStringW& folderName,
                                           QV_webservice::IQVWebServiceAPI* uploader, Hux::CStringW& requestId,
                                           CrashDumpRecord& folder, CrashDumpRecord& run) {
  if (logsFolder.IsEmpty() || folderName.IsEmpty()) return -1;
  Hux::CStringW folderPath = Hux::CFileName::Join(logsFolder, folderName);
  Hux::CStringW dumpPath;
  std::vector<Hux::CStringW> others;
  int collected = 0;
  bool sent = false;
  // Subfolders and names containing ".zip" are skipped before the count, so they use up none of
  // the 16 places.
  for (FolderWalk walk(folderPath); walk.Valid() && collected < kMaxFilesPerFolder; walk.Next()) {
    const Hux::CStringW& name = walk.Name();
    if (walk.IsDirectory() || Contains(name, kZipMark)) continue;
    ++collected;
    Hux::CStringW path = Hux::CFileName::Join(folderPath, name);
    if (StartsWith(name, kDumpPrefix)) {
      folder.dumpFileName = name;
      // The hang mark begins with the dump prefix, so a hang dump passes the test above too and is
      // told apart only here.
      folder.kind = Contains(name, kHangDumpMark) ? CrashDumpRecord::kHangDump : CrashDumpRecord::kNormalDump;
      dumpPath = path;
    } else if (Contains(name, kSentMark)) {
      // The marker itself has been counted, so a folder holding nothing else gives 1 and not 2.
      sent = true;
      break;
    } else {
      others.push_back(path);
    }
  }
  if (collected == 0) return 2;
  if (sent) return 1;
  std::vector<Hux::CStringW> files;
  if (!dumpPath.IsEmpty()) files.push_back(dumpPath);
  files.insert(files.end(), others.begin(), others.end());
  // Tested before the uploader, so the files go even when there is none. The emptied folder stays
  // and is counted; a later run finds nothing in it, gets 2 and removes it.
  if (Hux::BAASecurity_IsEnabled()) {
    for (const Hux::CStringW& f : files) DeleteFileSafe(f);
    return 0;
  }
  // Without an uploader the folder is only counted, and run is not changed because the hang-dump
  // test comes later.
  if (!uploader) return 0;
  if (!AcceptHangDump(run, folder)) return 3;
  if (QV_webservice::IWebServiceMaintenance* service = uploader->IfaceMaintenance())
    service->UploadFiles(Hux::CStringW(), files, static_cast<int>(files.size()), requestId);
  return 0;
}

void CrashDumpCollector::CollectAndUpload(QV_webservice::IQVWebServiceAPI* uploader,
                                          std::vector<Hux::CStringW>& requestIds, int& count) {
  Hux::CStringW logs;
  GetLogsDirectory(logs);
  if (logs.IsEmpty()) return;
  CrashDumpRecord run;
  int n = 0;
  // Only results of 0 raise n. With two folders already sent and nine fresh ones, the two are
  // deleted and all nine are still processed.
  for (FolderWalk walk(logs); walk.Valid() && n <= kMaxFoldersPerRun - 1; walk.Next()) {
    if (!walk.IsDirectory() || !StartsWith(walk.Name(), kCrashFolderPrefix)) continue;
    CrashDumpRecord folder;
    // AcceptHangDump copies this record into run, and IsComplete needs the folder name; without it
    // a second hang dump would be accepted like the first.
    folder.folderName = walk.Name();
    Hux::CStringW requestId;
    int result = ProcessCrashFolder(logs, walk.Name(), uploader, requestId, folder, run);
    if (!requestId.IsEmpty()) requestIds.push_back(requestId);
    // A result of -1 falls through both branches: the folder is neither deleted nor counted.
    if (result >= 1 && result <= 3) {
      if (!DeletePathSilently(Hux::CFileName::Join(logs, walk.Name()), 1))
        Hux::LogWarning("crash", "a crash folder could not be deleted");
    } else if (result == 0) {
      ++count;
      ++n;
      // Without an uploader one folder is enough to show that there is something to send.
      if (!uploader) break;
    }
  }
}
