/*
 * Keeps each user's stickers as a JSON list of web file ids and answers addition requests from the
 * fake web service. The constructor registers the store with the web service and the file server,
 * and the destructor takes both back. No list is held in memory: Load, Add and Remove read the
 * file anew, so another host's change is seen at the next call, and changes write the whole list
 * back through Save.
 */
#include "tools/kchat-host/sticker_store.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <ostream>

#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/sticker_requests.h"
#include "tools/kchat-host/file_server.h"
#include "tools/kchat-host/stand_in_store_files.h"

namespace {

constexpr size_t kMaxFileBytes = 256u << 10;
constexpr size_t kMaxStickers = 1000;
constexpr int kResultFailed = 1;
constexpr int kResultNoSuchFile = 4304;

}  // namespace

StandInStickerStore::StandInStickerStore(hux_test::FakeWebService& ws, std::ostream& out, std::string folder,
                                         std::shared_ptr<const std::string> user, StandInFileServer& files)
    : ws_(ws), out_(out), folder_(std::move(folder)), user_(std::move(user)), files_(files) {
  ws_.SetRequestAnswerer(QV_webservice::kRequestAddPrivateSticker,
                         [this](QV_webservice::BaseRequest* request) { Answer(request); });
  files_.SetStickerList(this);
}

// Both registrations point at this object, and both are withdrawn here, so the web service and the
// file server have to outlive it.
StandInStickerStore::~StandInStickerStore() {
  files_.SetStickerList(nullptr);
  ws_.SetRequestAnswerer(QV_webservice::kRequestAddPrivateSticker, nullptr);
}

// A slash in the user's name cannot lead out of the folder: "a/b" gives stickers/a_b.json. The
// user is dereferenced unchecked, so callers test it first.
std::string StandInStickerStore::PathOfUser() const {
  return folder_ + "/stickers/" + SafeUserFileName(*user_) + ".json";
}

std::vector<std::string> StandInStickerStore::ParseStickers(const std::string& text) {
  std::vector<std::string> ids;
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxFileBytes;
  limits.max_depth = 3;
  if (!Hux::ParseOutsideJsonObject(text, &root, nullptr, limits) || !root["stickers"].isArray()) return ids;
  for (const Json::Value& id : root["stickers"]) {
    if (ids.size() >= kMaxStickers) break;
    // An id names a file of the folder: anything else is skipped, and so is a repeat.
    if (!id.isString() || !StandInFileServer::IsWebFileId(id.asString())) continue;
    if (std::find(ids.begin(), ids.end(), id.asString()) == ids.end()) ids.push_back(id.asString());
  }
  return ids;
}

std::vector<std::string> StandInStickerStore::Load() const {
  std::string text;
  if (!user_ || user_->empty() || !ReadBoundedFile(PathOfUser(), kMaxFileBytes, &text)) return {};
  return ParseStickers(text);
}

bool StandInStickerStore::Add(const std::string& webFileId) {
  std::vector<std::string> ids = Load();
  // Load answers an empty list without a user too, so the user is tested here as well. The limit
  // comes before the search for a repeat: with 1000 ids stored, adding a listed one also fails.
  if (!user_ || user_->empty() || ids.size() >= kMaxStickers) return false;
  if (std::find(ids.begin(), ids.end(), webFileId) == ids.end()) ids.push_back(webFileId);
  return Save(ids);
}

void StandInStickerStore::Remove(const std::string& webFileId) {
  std::vector<std::string> ids = Load();
  auto it = std::find(ids.begin(), ids.end(), webFileId);
  if (it == ids.end()) return;
  ids.erase(it);
  Save(ids);
}

bool StandInStickerStore::Save(const std::vector<std::string>& ids) const {
  Json::Value root(Json::objectValue);
  Json::Value& list = root["stickers"] = Json::Value(Json::arrayValue);
  for (const std::string& id : ids) list.append(id);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return WriteFileWhole(folder_ + "/stickers", PathOfUser(), Json::writeString(builder, root));
}

void StandInStickerStore::Answer(QV_webservice::BaseRequest* request) {
  auto* add = static_cast<QV_webservice::AddPrivateStickerRequest*>(request);
  const std::string fileId = Hux::Utf16ToUtf8(add->webFileId.view());
  std::string stickerId;
  // Checked before the copy is made, so a missing user or a full list costs no new file.
  if (!user_ || user_->empty() || Load().size() >= kMaxStickers) {
    add->resultCode = kResultFailed;
  } else if (stickerId = files_.CopyAsSticker(fileId); stickerId.empty()) {
    add->resultCode = kResultNoSuchFile;
  } else {
    // The new id reaches the request only once the list is saved, so the requester is not given a
    // sticker that is not listed.
    add->resultCode = Add(stickerId) ? 0 : kResultFailed;
    if (add->resultCode == 0) add->stickerId = Hux::FromUtf8(stickerId.c_str());
  }
  // The requested id is printed only when it has the form of a web file id; other text shows as
  // "?" and cannot break the line.
  out_ << "ws sticker add " << (StandInFileServer::IsWebFileId(fileId) ? fileId : "?") << " -> "
       << (add->resultCode == 0 ? stickerId : "-") << " result=" << add->resultCode << std::endl;
}
