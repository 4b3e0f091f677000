#pragma once
// The host program's stand-in file server behind the web-service stand-in's file service: an upload is
// copied into a files folder under a new web file id, a download copies a web file id's file from that
// folder to the requested path (through "<path>.kldownload", resuming from its bytes). Both advance a
// chunk per period on the main loop, report progress to the request's progress sink and end with the
// file service sink's result. Hosts given the same folder see each other's uploads. A share links the web
// file under a new id and answers on the main loop (an unknown web file id is refused). Each file keeps its
// record (owner, name, size, time, flags, shares) beside it in "<id>.json"; a file-information sync is
// answered from those records on the main loop (an unknown single file with 4304), and so are file searches
// and file-content queries (results 79 and 80, read from the JSON the service would send). A download of a
// URL into a file is served from the folder when the URL's last component is a web file id of it. A picture's
// preview sent with its upload is kept as "<id>.preview" and is what a preview download of that file brings.
// An upload with the sticker attribute is marked as a sticker and joins the user's sticker list. A file
// operation of value 0 removes the user's own file (its content, preview and record) and takes it out of the
// sticker list, answered on the main loop (an unknown file with 4304, another owner's or another value with 1).

#include <json/value.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/timer.h"

namespace hux_test {
class FakeWebService;
struct WsCall;
}  // namespace hux_test
namespace QV_webservice {
class IFNAdvDownloadingProgress;
}

class StandInFileServer : public Hux::CTimer {
 public:
  StandInFileServer(hux_test::FakeWebService& ws, std::ostream& out, std::string folder);
  ~StandInFileServer() override;
  StandInFileServer(const StandInFileServer&) = delete;
  StandInFileServer& operator=(const StandInFileServer&) = delete;

  // A transfer takes `steps` chunks, one every `everyMs`; results end uploads and downloads with these codes.
  void SetPace(int steps, int everyMs);
  void SetResults(int uploadCode, int downloadCode);

  void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t timerId, uint32_t tickMs) override;

  // Web file ids name files of the folder: letters, digits, '-', '_' only, at most 128.
  static bool IsWebFileId(const std::string& id);
  // A copy of the web file under a new id, marked as a sticker and shared with no one; empty when the folder
  // does not hold the file.
  std::string CopyAsSticker(const std::string& webFileId);

  // The signed-in user's sticker ids, kept beside the folder's files.
  class StickerList {
   public:
    virtual ~StickerList() = default;
    virtual std::vector<std::string> Load() const = 0;
    // False when the list cannot take the id.
    virtual bool Add(const std::string& webFileId) = 0;
    virtual void Remove(const std::string& webFileId) = 0;
  };
  // The list the sticker-list fetch answers from (null: the owner's files marked as stickers).
  void SetStickerList(StickerList* list) { stickerList_ = list; }

 private:
  struct Job {
    bool upload = false;
    std::string from;
    std::string partial;
    std::string to;
    int64_t total = 0;
    int64_t done = 0;
    Hux::CStringW localPath;  // of a download
    std::string webFileId;    // of an upload
    std::string record;       // of an upload: its file record, written when it completes
    std::string preview;      // of an upload: the picture's preview as it came (sealed when encrypted)
    bool sticker = false;     // of an upload: joins the sticker list when it completes
    QV_webservice::IFNAdvDownloadingProgress* progress = nullptr;
  };
  void StartUpload(const Hux::CStringW& requestId);
  void StartDownload(const Hux::CStringW& requestId);
  void Cancel(const Hux::CStringW& requestId, int value);
  // A download of a URL into a file (a GIF picture, an avatar): written at once, its end told on the main loop.
  void DownloadUrl(const hux_test::WsCall& call);
  // A share copies the web file under a new id for the sessions and answers through the web-service sink.
  void Share(const Hux::CStringW& requestId);
  void Operate(const Hux::CStringW& requestId);
  // Links the web file, its preview and its record (given the new id and time) under a new id; empty when
  // the folder does not hold the file.
  std::string CopyWebFile(const std::string& webFileId, Json::Value* record);
  // Answers the last recorded file-information sync from the folder's file records.
  void AnswerSync(const Hux::CStringW& requestId);
  // A search answers with the files of the user (owned or shared with them) whose names hold the text, a
  // content query with the files of any owner whose names hold it; each on the main loop, null when none.
  void AnswerSearch(const Hux::CStringW& requestId);
  void AnswerContentQuery(const Hux::CStringW& requestId);
  void AnswerQuery(const Hux::CStringW& requestId, bool search, const Json::Value& root);
  // The records whose names hold the text (any letter case) of files `me` owns or was shared; any owner's
  // when `me` is empty.
  std::vector<Json::Value> FilesNamed(const std::string& me, const std::string& text) const;
  // Copies the next chunk; true when the job ended (with `result` set).
  bool Advance(Job& job, int* result);
  void Finish(const Hux::CStringW& requestId, const Job& job, int result);
  void EnsureTicking();

  hux_test::FakeWebService& ws_;
  std::ostream& out_;
  std::string folder_;
  int steps_ = 5;
  int everyMs_ = 200;
  int uploadCode_ = 0;
  int downloadCode_ = 0;
  bool ticking_ = false;
  std::map<Hux::CStringW, Job> jobs_;
  StickerList* stickerList_ = nullptr;  // not owned
};
