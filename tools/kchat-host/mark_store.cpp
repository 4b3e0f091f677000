#include "tools/kchat-host/mark_store.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <charconv>
#include <ostream>
#include <sstream>

#include "hux/outside_json.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/xms_requests.h"
#include "tools/kchat-host/stand_in_store_files.h"

namespace {

constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxMarks = 100000;

bool ParseTime(const std::string& text, int64_t* out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

StandInMarkStore::StandInMarkStore(hux_test::FakeWebService& ws, std::ostream& out, std::string folder,
                                   std::shared_ptr<const std::string> user)
    : ws_(ws), out_(out), folder_(std::move(folder)), user_(std::move(user)) {
  ws_.SetRequestAnswerer(QV_webservice::kRequestMarkUnreaded,
                         [this](QV_webservice::BaseRequest* request) { Answer(request); });
}

StandInMarkStore::~StandInMarkStore() { ws_.SetRequestAnswerer(QV_webservice::kRequestMarkUnreaded, nullptr); }

std::string StandInMarkStore::PathOfUser() const { return folder_ + "/marks/" + SafeUserFileName(*user_) + ".json"; }

StandInMarkStore::Pairs StandInMarkStore::ParseMarks(const std::string& text) {
  Pairs pairs;
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxFileBytes;
  limits.max_depth = 4;
  if (!Hux::ParseOutsideJsonObject(text, &root, nullptr, limits) || !root["marks"].isArray()) return pairs;
  for (const Json::Value& mark : root["marks"]) {
    if (pairs.size() >= kMaxMarks) break;
    int64_t time = 0;
    if (!mark.isObject() || !mark["session"].isString() || !mark["time"].isString() ||
        !ParseTime(mark["time"].asString(), &time))
      continue;
    pairs.emplace_back(mark["session"].asString(), mark["time"].asString());
  }
  return pairs;
}

StandInMarkStore::Pairs StandInMarkStore::Load() const {
  std::string text;
  if (!ReadBoundedFile(PathOfUser(), kMaxFileBytes, &text)) return {};
  return ParseMarks(text);
}

bool StandInMarkStore::Save(const Pairs& pairs) const {
  Json::Value root(Json::objectValue);
  Json::Value& marks = root["marks"] = Json::Value(Json::arrayValue);
  for (const auto& [session, time] : pairs) {
    Json::Value mark(Json::objectValue);
    mark["session"] = session;
    mark["time"] = time;
    marks.append(mark);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return WriteFileWhole(folder_ + "/marks", PathOfUser(), Json::writeString(builder, root));
}

void StandInMarkStore::Answer(QV_webservice::BaseRequest* request) {
  // Only the message-server requests carry this type.
  auto* xms = static_cast<QV_webservice::XMSBaseRequest*>(request);
  if (!user_ || user_->empty()) {
    request->resultCode = 1;
    return;
  }
  Pairs pairs = Load();
  if (xms->xmsValue == 1) {
    auto* query = static_cast<QV_webservice::XMS_QueryMarkUnreaded*>(request);
    for (const auto& [session, time] : pairs) {
      QV_webservice::XMS_QueryMarkUnreaded::MarkedRecord record;
      record.sessionId = Hux::CStringA(session.c_str());
      ParseTime(time, &record.serverTime);
      query->reply[session].push_back(std::move(record));
    }
    query->resultCode = 0;
    out_ << "ws marks " << pairs.size() << std::endl;
    return;
  }
  if (xms->xmsValue != 2) {
    request->resultCode = 1;
    return;
  }
  auto* commit = static_cast<QV_webservice::XMS_CommitMarkUnreaded*>(request);
  for (const auto& pair : commit->pairs) {
    int64_t time = 0;
    if (!ParseTime(pair.second, &time)) continue;
    auto found = std::find(pairs.begin(), pairs.end(), pair);
    if (commit->operation == 1 && found == pairs.end() && pairs.size() < kMaxMarks) pairs.push_back(pair);
    if (commit->operation == 2 && found != pairs.end()) pairs.erase(found);
  }
  request->resultCode = Save(pairs) ? 0 : 1;
  out_ << "ws marks commit " << commit->operation << " result=" << request->resultCode << std::endl;
}
