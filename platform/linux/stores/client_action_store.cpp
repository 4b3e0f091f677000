/*
 * Keeps a list of client actions in one sealed file in the data directory. There is no copy in
 * memory: a lookup loads the whole file, and adding or removing an action writes the whole list
 * back. Saving runs from records to compact JSON, to sealed text, to a temporary file that is
 * renamed over the old one; loading goes the other way and gives an empty list when the file
 * cannot be read or opened. The secret store must be installed before the factory runs and must
 * outlive the object.
 */
#include <fcntl.h>
#include <json/value.h>
#include <json/writer.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "hux/data_dir.h"
#include "hux/log.h"
#include "hux/outside_json.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/client_action_data.h"

namespace kelu_data {
namespace {

// 4 * 2^20 = 4194304 bytes, measured on the sealed file as read.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr char kSealContext[] = "client-actions";

class FileClientActionData : public IKeluClientActionData {
 public:
  explicit FileClientActionData(Hux::SecretStore& secrets)
      : secrets_(secrets), path_(Hux::GetDataDirectoryUtf8() + "/client_actions.sealed") {}

  int AddAction(const ClientActionRecord& record) override {
    std::vector<ClientActionRecord> list = Load();
    int id = 1;
    // The new id is one above the highest stored: 3 and 7 give 8, an empty list gives 1.
    for (const ClientActionRecord& r : list) id = std::max(id, r.actionId + 1);
    ClientActionRecord copy = record;
    copy.actionId = id;
    // The new record goes to the end, so trimming from the front drops the oldest first.
    list.push_back(copy);
    while (list.size() > kMaxStoredActions) list.erase(list.begin());
    return Save(list) ? id : -1;
  }
  bool FindAction(int actionId, ClientActionRecord& out) override {
    for (const ClientActionRecord& r : Load()) {
      if (r.actionId == actionId) {
        out = r;
        return true;
      }
    }
    return false;
  }
  // False means either that no record has this id or that the save failed.
  bool RemoveAction(int actionId) override {
    std::vector<ClientActionRecord> list = Load();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->actionId == actionId) {
        list.erase(it);
        return Save(list);
      }
    }
    return false;
  }
  std::vector<ClientActionRecord> ListActions() override { return Load(); }
  void RemoveAll() override { ::unlink(path_.c_str()); }

 private:
  std::vector<ClientActionRecord> Load() {
    std::vector<ClientActionRecord> list;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return list;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().size() > kMaxFileBytes) return list;
    Hux::CStringW json;
    if (!secrets_.OpenText(Hux::CStringW(Hux::Utf8ToUtf16(bytes.str())), json, kSealContext)) {
      Hux::LogWarning("actions", "the stored client actions cannot be opened; they are ignored");
      return list;
    }
    Json::Value root;
    if (!Hux::ParseOutsideJson(Hux::Utf16ToUtf8(json.view()), &root) || !root.isArray()) return list;
    for (const Json::Value& v : root) {
      // One malformed record is skipped without losing the others; a missing field reads as null,
      // which fails the type test.
      if (!v.isObject() || !v["type"].isInt() || !v["id"].isInt() || !v["time"].isInt64()) continue;
      ClientActionRecord r;
      r.type = v["type"].asInt();
      r.actionId = v["id"].asInt();
      r.time = v["time"].asInt64();
      // Same order as the list in Save: the position in "texts" decides the field.
      Hux::CStringW* texts[] = {&r.text1, &r.text2, &r.text3, &r.text4, &r.text5};
      for (int i = 0; i < 5; ++i) {
        const Json::Value& t = v["texts"][i];
        if (t.isString()) *texts[i] = Hux::CStringW(Hux::Utf8ToUtf16(t.asString()));
      }
      list.push_back(std::move(r));
    }
    return list;
  }

  bool Save(const std::vector<ClientActionRecord>& list) {
    Json::Value root(Json::arrayValue);
    for (const ClientActionRecord& r : list) {
      Json::Value v;
      v["type"] = r.type;
      v["id"] = r.actionId;
      v["time"] = static_cast<Json::Int64>(r.time);
      for (const Hux::CStringW* t : {&r.text1, &r.text2, &r.text3, &r.text4, &r.text5})
        v["texts"].append(Hux::Utf16ToUtf8(t->view()));
      root.append(v);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const Hux::CStringW sealed =
        secrets_.SealText(Hux::CStringW(Hux::Utf8ToUtf16(Json::writeString(builder, root))), kSealContext);
    const std::string bytes = Hux::Utf16ToUtf8(sealed.view());
    const std::string temp = path_ + ".tmp";
    // Mode 0600 lets only the owner read a newly created file; O_TRUNC clears a temporary left by
    // an earlier run.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, so a cut-off file is never renamed into place.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The data is synced before the rename, so path_ names either the old list or the complete new
    // one.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced || std::rename(temp.c_str(), path_.c_str()) != 0) {
      ::unlink(temp.c_str());
      Hux::LogError("actions", "the client action could not be stored");
      return false;
    }
    return true;
  }

  Hux::SecretStore& secrets_;
  std::string path_;
};

IKeluClientActionData* g_store = nullptr;

}  // namespace

std::unique_ptr<IKeluClientActionData> CreateFileClientActionData() {
  Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!secrets) return nullptr;
  return std::make_unique<FileClientActionData>(*secrets);
}

}  // namespace kelu_data

namespace Hux {

kelu_data::IKeluClientActionData* GetKeluClientActionData() { return kelu_data::g_store; }
void HostInstallKeluClientActionData(kelu_data::IKeluClientActionData* store) { kelu_data::g_store = store; }

}  // namespace Hux
