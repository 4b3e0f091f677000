/*
 * Plays the messenger's file service out of a plain folder, where a web file ID names the file and
 * a JSON record and optional preview lie beside it. The constructor hooks the fake web service's
 * callbacks; uploads and downloads become jobs keyed by request ID, which the timer copies forward
 * in chunks and Finish reports. Shares, removals, syncs and queries are worked out at once and
 * answered through ws_.Sink. The handlers take the last entry of the fake service's request lists,
 * so each must run before another request of its kind is added.
 */
#include "tools/kchat-host/file_server.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "hux/string_convert.h"
#include "hux/time.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/downloading_progress.h"
#include "qv_webservice/file_query_result.h"
#include "qv_webservice/file_service.h"
#include "qv_webservice/web_service_sink.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

// Added to the local target path while a download is under way; a resumed download looks for its
// bytes under this name.
constexpr char kPartialSuffix[] = ".kldownload";
constexpr int kResultFailed = 1;
// The web service's download-to-file operation.
constexpr int kStartDownloadPlace = 37;

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Gives "wf-" and 16 hex digits, which IsWebFileId accepts. Finish cuts off the three-character
// prefix to form the file ID, so the two must change together.
std::string NewWebFileId() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof(text), "wf-%08x%08x", random(), random());
  return text;
}

constexpr char kRecordSuffix[] = ".json";
constexpr char kPreviewSuffix[] = ".preview";
// A preview larger than this is not kept (the messenger sends at most 61,440 bytes, sealed as text).
constexpr size_t kMaxPreviewBytes = 96 * 1024;
constexpr int kResultNoSuchFile = 4304;
// The flags are bits of one number: a sticker made from a picture carries 2 | 16 = 18, a plain
// document 1.
constexpr uint64_t kFlagFile = 1;
constexpr uint64_t kFlagImage = 2;
constexpr uint64_t kFlagSticker = 16;
// The attribute code an upload of a sticker carries.
constexpr int kQueueKindSticker = 5;
// The one file operation the stand-in knows: the removal of the user's own file.
constexpr int kOperationRemove = 0;

// Whole seconds scaled to milliseconds, so files stored within the same second get equal times.
int64_t NowMs() { return static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000; }

// Cuts at either kind of slash, so "C:\a\b.png" and "/a/b.png" both give "b.png". A path that ends
// in a slash gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last dot decides, in any letter case: "a.b.PNG" is a picture, "png" without a
// dot is not. The unsigned char cast is needed because tolower is undefined for negative values.
bool IsPictureName(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif";
}

// False for a missing file, for broken JSON and for JSON that is not an object alike. Callers look
// fields up by key, which jsoncpp does not allow on a number, string or array.
bool ReadRecord(const std::string& path, Json::Value* out) {
  std::ifstream in(path);
  if (!in) return false;
  Json::CharReaderBuilder builder;
  std::string error;
  return Json::parseFromStream(builder, in, out, &error) && out->isObject();
}

void WriteRecord(const std::string& path, const Json::Value& record) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::ofstream(path, std::ios::trunc) << Json::writeString(builder, record);
}

// A record without "shares" is shared with nobody: the lookup on a const value yields null, and
// the loop has no turns.
bool SharedWith(const Json::Value& record, const std::string& session) {
  for (const Json::Value& share : record["shares"]) {
    if (share["session"].asString() == session) return true;
  }
  return false;
}

// -1 when the size cannot be read, so callers use ">= 0" to ask whether a file exists and "> 0" to
// ask whether it also has content.
int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace

// IDs are joined into folder paths, so slashes and dots are refused. That also keeps "wf-1.json"
// or "wf-1.preview" from being asked for as if it were a web file.
bool StandInFileServer::IsWebFileId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

StandInFileServer::StandInFileServer(hux_test::FakeWebService& ws, std::ostream& out, std::string folder)
    : ws_(ws), out_(out), folder_(std::move(folder)) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  hux_test::FakeFileService& files = ws_.file_service();
  files.onUpload = [this](const Hux::CStringW& id) { StartUpload(id); };
  files.onDownload = [this](const Hux::CStringW& id) { StartDownload(id); };
  files.onCancel = [this](const Hux::CStringW& id, int value) { Cancel(id, value); };
  files.onShare = [this](const Hux::CStringW& id) { Share(id); };
  files.onOperation = [this](const Hux::CStringW& id) { Operate(id); };
  files.onSync = [this](const Hux::CStringW& id) { AnswerSync(id); };
  // The download by URL comes through the general call hook, so its handler gets the logged
  // argument text and not a request entry.
  ws_.OnCall(0, kStartDownloadPlace, [this](const hux_test::WsCall& call) { DownloadUrl(call); });
  files.onSearch = [this](const Hux::CStringW& id) { AnswerSearch(id); };
  files.onContentQuery = [this](const Hux::CStringW& id) { AnswerContentQuery(id); };
}

// The callbacks hold this, so they are cleared before the object goes; ws_ is a reference and must
// still be alive here.
StandInFileServer::~StandInFileServer() {
  Stop();
  hux_test::FakeFileService& files = ws_.file_service();
  files.onUpload = nullptr;
  files.onDownload = nullptr;
  files.onCancel = nullptr;
  files.onShare = nullptr;
  files.onOperation = nullptr;
  files.onSync = nullptr;
  ws_.OnCall(0, kStartDownloadPlace, nullptr);
  files.onSearch = nullptr;
  files.onContentQuery = nullptr;
}

// Zero or a negative value keeps the present setting. A new interval does not change a timer that
// is already running; it applies from the next time the timer starts.
void StandInFileServer::SetPace(int steps, int everyMs) {
  if (steps > 0) steps_ = steps;
  if (everyMs > 0) everyMs_ = everyMs;
}

// These codes stand in for the result of transfers that would have succeeded; a real failure keeps
// its own code.
void StandInFileServer::SetResults(int uploadCode, int downloadCode) {
  uploadCode_ = uploadCode;
  downloadCode_ = downloadCode;
}

// When Start returns 0 the flag stays false, so the next request tries to start the timer again.
void StandInFileServer::EnsureTicking() {
  if (ticking_) return;
  ticking_ = Start(static_cast<unsigned int>(everyMs_)) != 0;
}

// The bytes go to "<id>.part" and take the final name at the end. The record is built here but
// kept in the job as text until Finish succeeds, so syncs and searches do not list an upload still
// in progress.
void StandInFileServer::StartUpload(const Hux::CStringW& requestId) {
  const QV_webservice::FileUploadRequest& request = ws_.file_service().uploads.back();
  Job job;
  job.upload = true;
  job.from = Utf8(request.localPath);
  job.webFileId = NewWebFileId();
  job.to = folder_ + "/" + job.webFileId;
  job.partial = job.to + ".part";
  // An unreadable source gives -1. The job is queued all the same, and Advance ends it as failed
  // on its first tick, so the caller hears of it by the usual route.
  job.total = SizeOf(job.from);
  job.progress = request.progress;
  std::remove(job.partial.c_str());
  Json::Value record(Json::objectValue);
  const std::string name = request.fileName.IsEmpty() ? BaseName(job.from) : Utf8(request.fileName);
  record["id"] = job.webFileId;
  record["owner"] = Utf8(request.ownerJid);
  record["name"] = name;
  record["size"] = Json::Int64(job.total < 0 ? 0 : job.total);
  record["time"] = Json::Int64(NowMs());
  job.sticker = request.queueKind == kQueueKindSticker;
  // Examples: "a.png" gives 2, "a.pdf" gives 1, and "a.png" uploaded as a sticker gives 2 | 16 =
  // 18.
  record["flags"] = Json::UInt64((IsPictureName(name) ? kFlagImage : kFlagFile) | (job.sticker ? kFlagSticker : 0));
  record["shares"] = Json::Value(Json::arrayValue);
  // A file uploaded into a session starts with that session as its first share, dated like the
  // file itself.
  if (!request.sessionId.IsEmpty()) {
    Json::Value share(Json::objectValue);
    share["session"] = Utf8(request.sessionId);
    share["time"] = record["time"];
    record["shares"].append(share);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  job.record = Json::writeString(builder, record);
  if (request.encryptedPreview.size() <= kMaxPreviewBytes) job.preview = request.encryptedPreview;
  out_ << "ws file upload " << ShownText(requestId) << " " << job.total << " bytes" << (job.sticker ? " sticker" : "");
  if (!job.preview.empty()) out_ << " preview " << job.preview.size() << " bytes";
  out_ << std::endl;
  jobs_[requestId] = job;
  EnsureTicking();
}

void StandInFileServer::StartDownload(const Hux::CStringW& requestId) {
  const QV_webservice::FileDownloadRequest& request = ws_.file_service().downloads.back();
  Job job;
  const std::string webFileId = Utf8(request.webFileId);
  job.from = IsWebFileId(webFileId) ? folder_ + "/" + webFileId : std::string();
  // A preview download brings the preview uploaded with the file, when there was one.
  const bool preview = request.preview && !job.from.empty() && SizeOf(job.from + kPreviewSuffix) > 0;
  // When no preview is stored, a preview request is served with the whole file.
  if (preview) job.from += kPreviewSuffix;
  job.localPath = request.localPath;
  job.to = Utf8(request.localPath);
  job.partial = job.to + kPartialSuffix;
  // A malformed ID left job.from empty; the -1 makes the first tick report failure instead of this
  // method.
  job.total = job.from.empty() ? -1 : SizeOf(job.from);
  job.progress = request.progress;
  // A resumed download continues after the bytes the partial file holds; anything else starts afresh.
  const int64_t have = SizeOf(job.partial);
  // With an offset of 500 and a partial file of 500 bytes, copying goes on at byte 500. With a
  // partial file of 300 bytes the sizes disagree, so the file is emptied and copying starts at 0.
  if (request.resumeOffset > 0 && have == request.resumeOffset) {
    job.done = have;
  } else {
    // Opening the stream also creates the file, so the download of an empty web file, which writes
    // no chunk, still leaves Advance something to rename.
    std::ofstream(job.partial, std::ios::binary | std::ios::trunc);
  }
  out_ << "ws file download " << ShownText(requestId) << " " << ShownText(webFileId) << (preview ? " preview" : "")
       << " from " << job.done << std::endl;
  jobs_[requestId] = job;
  EnsureTicking();
}

void StandInFileServer::DownloadUrl(const hux_test::WsCall& call) {
  // The call is logged as "url", "path", flag; a URL naming a web file of the folder serves that file,
  // any other URL its own text.
  const size_t cut = call.args.find("\", \"");
  const size_t end = call.args.rfind('"');
  // An empty path puts the last quote exactly at cut + 4, so it is turned away here along with
  // text that lacks the quotes.
  if (call.args.size() < 2 || call.args[0] != '"' || cut == std::string::npos || end <= cut + 4) return;
  // For the logged text "ab/wf-1", "/t/a", 1 the cut is at 8 and the last quote at 16. The URL is
  // then the 7 characters from 1, and the path the 16 - 8 - 4 = 4 characters from 12.
  const std::string url = call.args.substr(1, cut - 1);
  const std::string path = call.args.substr(cut + 4, end - cut - 4);
  const std::string name = BaseName(url);
  int result = kResultFailed;
  std::error_code ec;
  if (IsWebFileId(name) && SizeOf(folder_ + "/" + name) >= 0) {
    std::filesystem::copy_file(folder_ + "/" + name, path, std::filesystem::copy_options::overwrite_existing, ec);
    result = ec ? kResultFailed : 0;
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << url;
    result = out ? 0 : kResultFailed;
  }
  out_ << "ws url download " << ShownText(url) << " -> " << ShownText(path) << " result " << result << std::endl;
  // Written at once: a download started with a progress sink hears it whole before its end.
  const Hux::CStringW requestId = Hux::FromUtf8(ws_.last_request_id().c_str());
  QV_webservice::IFNAdvDownloadingProgress* progress = ws_.download_progress(requestId);
  // The output stream's block has ended by now, so the text is written out and counted in the
  // size.
  const int64_t size = SizeOf(path);
  if (progress && result == 0 && size > 0) {
    progress->OnDownloadingProgress(requestId, static_cast<double>(size), static_cast<double>(size));
  }
  const Hux::CStringW wideUrl = Hux::FromUtf8(url.c_str());
  const Hux::CStringW widePath = Hux::FromUtf8(path.c_str());
  ws_.Sink(
      [wideUrl, widePath, result](QV_webservice::IQVWebServiceSink* sink) {
        if (sink) sink->OnDownloadResult(wideUrl, widePath, result);
      },
      everyMs_);
}

// Dropping the job is the whole cancellation: no result is sent from here. A download's partial
// file stays on disk, where a later request with a matching offset can take it up.
void StandInFileServer::Cancel(const Hux::CStringW& requestId, int value) {
  if (jobs_.erase(requestId)) out_ << "ws file cancel " << ShownText(requestId) << " " << value << std::endl;
}

// Returns the new ID, or an empty string when the source is unknown or cannot be copied. The
// record is only filled in, with the new ID and time and the old owner and shares; the caller
// changes it as needed and must write it.
std::string StandInFileServer::CopyWebFile(const std::string& webFileId, Json::Value* record) {
  if (!IsWebFileId(webFileId) || SizeOf(folder_ + "/" + webFileId) < 0) return {};
  std::string newId = NewWebFileId();
  std::error_code ec;
  // A link avoids copying the bytes, and a real copy is the fallback where linking fails. Sharing
  // them works because uploads go to new names and a removal takes away only one name.
  std::filesystem::create_hard_link(folder_ + "/" + webFileId, folder_ + "/" + newId, ec);
  if (ec) std::filesystem::copy_file(folder_ + "/" + webFileId, folder_ + "/" + newId, ec);
  if (ec) return {};
  // The copy keeps the preview.
  if (SizeOf(folder_ + "/" + webFileId + kPreviewSuffix) > 0) {
    std::filesystem::copy_file(folder_ + "/" + webFileId + kPreviewSuffix, folder_ + "/" + newId + kPreviewSuffix, ec);
  }
  // A source without a readable record gives a null record, which callers test with isObject
  // before writing one for the copy.
  if (ReadRecord(folder_ + "/" + webFileId + kRecordSuffix, record)) {
    (*record)["id"] = newId;
    (*record)["time"] = Json::Int64(NowMs());
  } else {
    *record = Json::Value();
  }
  return newId;
}

// The old shares are dropped, so the sticker does not show up in the sessions the original went
// to. The sticker list is not touched here; adding the returned ID is left to the caller.
std::string StandInFileServer::CopyAsSticker(const std::string& webFileId) {
  Json::Value record;
  const std::string newId = CopyWebFile(webFileId, &record);
  if (!newId.empty() && record.isObject()) {
    record["flags"] = Json::UInt64(record["flags"].asUInt64() | kFlagSticker);
    record["shares"] = Json::Value(Json::arrayValue);
    WriteRecord(folder_ + "/" + newId + kRecordSuffix, record);
  }
  return newId;
}

void StandInFileServer::Share(const Hux::CStringW& requestId) {
  const QV_webservice::FileShareRequest& request = ws_.file_service().shares.back();
  const std::string webFileId = Utf8(request.webFileId);
  Json::Value record;
  const std::string newId = CopyWebFile(webFileId, &record);
  // One copy serves all the named sessions, and its record keeps the shares of the original ahead
  // of the new ones.
  if (!newId.empty() && record.isObject()) {
    for (const Hux::CStringW& session : request.sessionIds) {
      Json::Value share(Json::objectValue);
      share["session"] = Utf8(session);
      share["time"] = record["time"];
      record["shares"].append(share);
    }
    WriteRecord(folder_ + "/" + newId + kRecordSuffix, record);
  }
  out_ << "ws file share " << ShownText(requestId) << " " << ShownText(webFileId) << " to " << request.sessionIds.size()
       << " origin " << request.origin << " kind " << request.shareKind << " -> "
       << (newId.empty() ? Word("refused") : ShownText(newId)) << std::endl;
  const Hux::CStringW id = requestId;
  const Hux::CStringW shared = Hux::FromUtf8(newId.c_str());
  const Hux::CStringW original = request.webFileId;
  // The origin picks the form of the answer. A nonzero origin gets the original ID with a result
  // code and no request ID. Zero gets the request ID and the new ID with code 0 in either case, so
  // an empty new ID is the sign of a refusal.
  const bool fromList = request.origin != 0;
  ws_.Sink(
      [id, shared, original, fromList](QV_webservice::IQVWebServiceSink* sink) {
        if (fromList) {
          sink->OnMessengerWebResult77(Hux::CStringW(), shared.IsEmpty() ? kResultFailed : 0, original);
        } else {
          sink->OnMessengerWebResult76(id, 0, shared);
        }
      },
      everyMs_);
}

void StandInFileServer::Operate(const Hux::CStringW& requestId) {
  const auto& [request, value] = ws_.file_service().operations.back();
  const std::string id = Utf8(request.webFileId);
  Json::Value record;
  int code = 0;
  // The ID is checked before it becomes part of a path. A missing record is answered before the
  // operation and the owner are looked at, so it gives 4304 whoever asks.
  if (!IsWebFileId(id) || !ReadRecord(folder_ + "/" + id + kRecordSuffix, &record)) {
    code = kResultNoSuchFile;
  } else if (value != kOperationRemove || record["owner"].asString() != Utf8(request.ownerJid)) {
    code = kResultFailed;
  } else {
    // Shared copies are files of their own: they stay.
    for (const char* suffix : {"", kPreviewSuffix, kRecordSuffix}) std::remove((folder_ + "/" + id + suffix).c_str());
    if (stickerList_) stickerList_->Remove(id);
  }
  out_ << "ws file operation " << Utf8(requestId) << " " << (IsWebFileId(id) ? id : "?") << " " << value
       << " -> result " << code << std::endl;
  // The answer captures ws and copies, not this, so it does not depend on the file server still
  // existing. The sink is looked up when the answer runs and may be null by then.
  hux_test::FakeWebService& ws = ws_;
  const Hux::CStringW replyId = requestId;
  const Hux::CStringW webFileId = request.webFileId;
  ws_.Sink(
      [&ws, replyId, code, webFileId](QV_webservice::IQVWebServiceSink*) {
        if (QV_webservice::IKeluFileServiceSink* sink = ws.file_service_sink()) {
          sink->OnFileOperationResult(replyId, code, webFileId);
        }
      },
      everyMs_);
}

void StandInFileServer::AnswerSync(const Hux::CStringW& requestId) {
  const QV_webservice::FileInfoSyncParam& request = ws_.file_service().syncs.back().first;
  const std::string id = Utf8(request.id);
  const std::string me = Utf8(request.userJid);
  Json::Value files(Json::arrayValue);
  int code = 0;
  // Kinds 20 to 23 ask for one file by its ID, whoever owns it; the other kinds go through the
  // records in the folder.
  if (request.kind >= 20 && request.kind <= 23) {
    Json::Value record;
    if (IsWebFileId(id) && ReadRecord(folder_ + "/" + id + kRecordSuffix, &record)) {
      files.append(record);
    } else {
      code = kResultNoSuchFile;
    }
  } else {
    std::vector<Json::Value> found;
    const std::vector<std::string> stickers =
        request.kind == 4 && stickerList_ ? stickerList_->Load() : std::vector<std::string>();
    std::error_code ec;
    // If the folder cannot be opened, the error code overload gives an end iterator, and the
    // answer is an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string path = entry.path().string();
      Json::Value record;
      // Only names ending in the five characters ".json" are records; the files themselves,
      // previews and partial uploads are passed over.
      if (path.size() < 5 || path.compare(path.size() - 5, 5, kRecordSuffix) != 0 || !ReadRecord(path, &record)) {
        continue;
      }
      const bool mine = record["owner"].asString() == me;
      bool wanted = false;
      switch (request.kind) {
        // The ID names an owner here, and an empty one means the asking user.
        case 0:
          wanted = record["owner"].asString() == (id.empty() ? me : id);
          break;
        // Files of other owners that were shared with the user; the user's own are left out even
        // when shared back.
        case 1:
          wanted = !mine && SharedWith(record, me);
          break;
        // Here the ID is a session, and ownership does not matter.
        case 2:
          wanted = SharedWith(record, id);
          break;
        case 3:
          wanted = mine || SharedWith(record, me);
          break;
        case 4:
          // The user's sticker list, where the stand-in keeps one.
          wanted = stickerList_ ? std::find(stickers.begin(), stickers.end(), record["id"].asString()) != stickers.end()
                                : mine && (record["flags"].asUInt64() & kFlagSticker) != 0;
          break;
        // An unknown kind matches nothing and is answered with an empty list and code 0.
        default:
          break;
      }
      // The anchor is an upper limit that includes itself: with 5000, a file dated 5000 stays and
      // one dated 6000 goes. Zero or less means no limit.
      if (wanted && (request.anchor <= 0 || record["time"].asInt64() <= request.anchor)) found.push_back(record);
    }
    // Sorting newest first has to come before the cut to count: times 1000, 3000 and 2000 with a
    // count of 2 leave 3000 and 2000.
    std::sort(found.begin(), found.end(),
              [](const Json::Value& a, const Json::Value& b) { return a["time"].asInt64() > b["time"].asInt64(); });
    if (request.count > 0 && found.size() > static_cast<size_t>(request.count)) found.resize(request.count);
    for (const Json::Value& record : found) files.append(record);
  }
  Json::Value root(Json::objectValue);
  root["files"] = files;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string reply = Json::writeString(builder, root);
  out_ << "ws file sync " << ShownText(requestId) << " kind " << request.kind << " -> " << files.size()
       << " files code " << code << std::endl;
  hux_test::FakeWebService& ws = ws_;
  const Hux::CStringW replyId = requestId;
  ws_.Sink(
      [&ws, replyId, code, reply](QV_webservice::IQVWebServiceSink*) {
        if (QV_webservice::IKeluFileServiceSink* sink = ws.file_service_sink()) {
          sink->OnFileInfoSyncResult(replyId, code, code == 0 ? reply : std::string());
        }
      },
      everyMs_);
}

// Finds the text anywhere in the name, with both lowered byte by byte. Empty text matches every
// name, and an empty user lifts the test of owner and shares. The records come back in folder
// order, unsorted.
std::vector<Json::Value> StandInFileServer::FilesNamed(const std::string& me, const std::string& text) const {
  std::string words = text;
  for (char& c : words) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<Json::Value> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string path = entry.path().string();
    Json::Value record;
    if (path.size() < 5 || path.compare(path.size() - 5, 5, kRecordSuffix) != 0 || !ReadRecord(path, &record)) {
      continue;
    }
    std::string name = record["name"].asString();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool theirs = me.empty() || record["owner"].asString() == me || SharedWith(record, me);
    if (theirs && name.find(words) != std::string::npos) {
      found.push_back(record);
    }
  }
  return found;
}

// The service's JSON answer is read as the module would; an answer with no file is no result (null).
void StandInFileServer::AnswerQuery(const Hux::CStringW& requestId, bool search, const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The callback's copy of the shared pointer keeps the result alive until it has run; the sink
  // itself gets a bare pointer.
  auto result = std::make_shared<QV_webservice::FileQueryResult>();
  const bool read = QV_webservice::ReadFileQueryResultJson(Json::writeString(builder, root), result.get());
  const bool none = !read || (result->items.empty() && result->shared.empty());
  out_ << "ws file " << (search ? "search " : "content ") << ShownText(requestId) << " -> "
       << (none ? 0 : (search ? result->shared.size() : result->items.size())) << " files" << std::endl;
  if (none) result.reset();
  const Hux::CStringW id = requestId;
  ws_.Sink(
      [id, search, result](QV_webservice::IQVWebServiceSink* sink) {
        if (search) {
          sink->OnMessengerWebResult79(id, 0, result.get());
        } else {
          sink->OnMessengerWebResult80(id, 0, result.get());
        }
      },
      everyMs_);
}

void StandInFileServer::AnswerSearch(const Hux::CStringW& requestId) {
  const QV_webservice::FileSearchParam& request = ws_.file_service().searches.back().first;
  Json::Value root(Json::objectValue);
  Json::Value& shared = root["shared"] = Json::Value(Json::objectValue);
  // Each record is a copy, so the groups added for the answer do not reach the stored file.
  for (Json::Value record : FilesNamed(Utf8(request.userJid), Utf8(request.text))) {
    // Each share becomes a share group: the session it went to.
    Json::Value& groups = record["groups"] = Json::Value(Json::arrayValue);
    for (const Json::Value& share : record["shares"]) {
      Json::Value group(Json::objectValue);
      group["value"] = 1;
      group["text"] = share["session"];
      groups.append(group);
    }
    // Keyed by file ID, so the count set below is of distinct IDs.
    shared[record["id"].asString()] = record;
  }
  root["value"] = shared.size();
  AnswerQuery(requestId, true, root);
}

void StandInFileServer::AnswerContentQuery(const Hux::CStringW& requestId) {
  const QV_webservice::FileContentQueryParam& request = ws_.file_service().contentQueries.back().first;
  Json::Value root(Json::objectValue);
  Json::Value& files = root["files"] = Json::Value(Json::arrayValue);
  // The stand-in has no user to ask: it knows the files of every owner.
  std::vector<Json::Value> found = FilesNamed(std::string(), Utf8(request.text));
  for (Json::Value& record : found) {
    Json::Value pair(Json::arrayValue);
    pair.append("name");
    pair.append(record["name"]);
    // The match is reported as a pair such as ["name", "a.png"]; append turns a missing "pairs"
    // into an array first.
    record["pairs"].append(pair);
    files.append(record);
  }
  root["value"] = files.size();
  AnswerQuery(requestId, false, root);
}

// Copies one chunk and returns true when the job is over, whether it worked or not. The result
// starts as failed, so each early return of true reports a failure, and it has meaning only once
// the job is over.
bool StandInFileServer::Advance(Job& job, int* result) {
  *result = kResultFailed;
  if (job.total < 0) return true;
  // Rounded up so the copy fits in steps_ ticks: 10 bytes in 4 steps give (10 + 3) / 4 = 3, so the
  // chunks are 3, 3, 3 and 1. A resumed job uses the same chunk size and needs fewer ticks.
  const int64_t chunk = std::max<int64_t>(1, (job.total + steps_ - 1) / steps_);
  const int64_t count = std::min(chunk, job.total - job.done);
  if (count > 0) {
    std::ifstream in(job.from, std::ios::binary);
    in.seekg(job.done);
    std::vector<char> bytes(static_cast<size_t>(count));
    in.read(bytes.data(), count);
    // Fewer bytes than expected means the source shrank or became unreadable after the job began.
    if (in.gcount() != count) return true;
    std::ofstream out(job.partial, std::ios::binary | std::ios::app);
    out.write(bytes.data(), count);
    if (!out) return true;
    job.done += count;
  }
  if (job.done < job.total) return false;
  std::error_code ec;
  // The target name appears only after the last byte is copied, so a transfer cut short leaves
  // nothing half written under it.
  std::filesystem::rename(job.partial, job.to, ec);
  *result = ec ? kResultFailed : 0;
  return true;
}

void StandInFileServer::Finish(const Hux::CStringW& requestId, const Job& job, int result) {
  // A configured nonzero upload code also keeps the record from being written, so that file stays
  // out of syncs and searches.
  if (result == 0) result = job.upload ? uploadCode_ : downloadCode_;
  QV_webservice::IKeluFileServiceSink* sink = ws_.file_service_sink();
  if (job.upload) {
    // A sticker the user's list cannot take is not kept.
    if (result == 0 && job.sticker && !(stickerList_ && stickerList_->Add(job.webFileId))) result = kResultFailed;
    out_ << "ws file uploaded " << ShownText(requestId) << " " << job.webFileId << " result " << result << std::endl;
    // The record is what makes the file visible to syncs and searches. It is written before the
    // sink is told, so a sync started from that callback already finds the file.
    if (result == 0) std::ofstream(folder_ + "/" + job.webFileId + kRecordSuffix, std::ios::trunc) << job.record;
    if (result == 0 && !job.preview.empty()) {
      std::ofstream(folder_ + "/" + job.webFileId + kPreviewSuffix, std::ios::binary | std::ios::trunc) << job.preview;
    }
    if (sink) {
      // Swaps the prefix: "wf-12ab" becomes "fid-12ab".
      const std::string fileId = "fid-" + job.webFileId.substr(3);
      sink->OnFileUploadResult(requestId, result, Hux::FromUtf8(fileId.c_str()), Hux::FromUtf8(job.webFileId.c_str()),
                               job.done);
    }
  } else {
    out_ << "ws file downloaded " << ShownText(requestId) << " result " << result << std::endl;
    if (sink) sink->OnFileTransferResult(requestId, result, 0, job.localPath);
  }
}

// Moves each job on by one chunk, reports progress, then finishes the jobs that ended. Ended jobs
// are copied out because erasing them from the map destroys the originals.
void StandInFileServer::OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) {
  struct Ended {
    Hux::CStringW requestId;
    Job job;
    int result;
  };
  std::vector<Ended> ended;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    int result = 0;
    Job& job = it->second;
    const bool over = Advance(job, &result);
    if (job.progress && job.total > 0) {
      // The total goes first, then the bytes done so far. This also runs on the tick that ends a
      // job, so a listener hears the full count before the result.
      job.progress->OnDownloadingProgress(it->first, static_cast<double>(job.total), static_cast<double>(job.done));
    }
    if (over) {
      ended.push_back(Ended{it->first, job, result});
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  // The sinks may start or cancel requests: the job list is settled first.
  for (const Ended& end : ended) Finish(end.requestId, end.job, end.result);
  // Checked after the results are delivered, because a sink may have queued a new job.
  // EnsureTicking did nothing for that job while ticking_ was still true, so it relies on this
  // timer running on.
  if (jobs_.empty()) {
    Stop();
    ticking_ = false;
  }
}
