/*
 * Answers four kinds of key requests against one directory state of users, devices and key
 * ciphers. Answer either changes the state in memory or, with a folder, takes the file lock, loads
 * the JSON file, lets Change route the request to its handler and writes the result back before
 * the lock goes. The handlers work on a plain state and know nothing of files, so both modes
 * behave alike. Serials tie the requests together: Register issues them, Bind stores ciphers under
 * them and QueryCipher looks ciphers up by them.
 */
#include "platform/testing/e2e_key_directory.h"

#include <fcntl.h>
#include <json/value.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "qv_webservice/xms_requests.h"

namespace hux_test {
namespace {

using namespace QV_webservice;

// Register and Answer put 400 and 500 in resultCode. Bind puts 403 in xmsResultCode and leaves
// resultCode at 0, as QueryCipher does with kNoCipher.
constexpr int32_t kBadRequest = 400;
constexpr int32_t kUnknownDevice = 403;
constexpr int32_t kStoreFailed = 500;
// The message-server result of a key-cipher query that finds no cipher.
constexpr int32_t kNoCipher = 5;
// Counted in bytes for each stored field: 65536 bytes pass, 65537 are refused.
constexpr size_t kMaxText = 64 * 1024;

Hux::CStringW Wide(const std::string& s) { return Hux::CStringW(Hux::Utf8ToUtf16(s)); }
std::string S(const Hux::CStringA& s) { return s.str(); }

// A missing or non-string field gives false and leaves *out alone, but an overlong one has already
// been copied when false comes back, so callers must drop the value.
bool Text(const Json::Value& v, const char* name, std::string* out) {
  const Json::Value& field = v[name];
  if (!field.isString()) return false;
  *out = field.asString();
  return out->size() <= kMaxText;
}

// Exclusive lock between processes, held for the object's lifetime. The constructor cannot report
// failure, so callers must check held() before touching the directory file.
class Lock {
 public:
  explicit Lock(const std::string& folder) {
    // An existing folder is fine. Only the last path level is created, so the parent must exist.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    fd_ = ::open((folder + "/e2e-directory.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Blocks until another holder lets go. The lock sits on a file of its own because WriteFile
    // replaces the data file by rename, and a lock on the replaced file would no longer keep
    // others out.
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the whole file. *missing is set only when the file does not exist, which lets Answer start
// with an empty state then and refuse on other failures.
bool ReadFile(const std::string& path, std::string* out, bool* missing) {
  *missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    out->append(buf, static_cast<size_t>(n));
    // The limit is 64 MiB, tested after each block, so *out can hold up to one block more when the
    // read is given up.
    if (out->size() > (64u << 20)) {
      ::close(fd);
      return false;
    }
  }
}

// Writes a sibling file and renames it over the target, so a failure midway leaves the old content
// in place. The temporary name is fixed, so two writers must not run at once; Answer calls this
// under the lock.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // Flushed before the rename so that the new name does not come to point at unwritten data. The
  // calls stand left of && so that the close happens even after an earlier failure.
  ok = fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// Searches all users, since a serial is unique across the directory and not per user. The pointer
// leads into the state and holds only until that user's device list changes.
const E2EDirectoryDevice* FindDevice(const E2EDirectoryState& state, const std::string& serial, std::string* jid) {
  for (const auto& [user, entry] : state.users)
    for (const E2EDirectoryDevice& device : entry.devices)
      if (device.serial == serial) {
        if (jid) *jid = user;
        return &device;
      }
  return nullptr;
}

// Adds a device under a fresh serial and raises the list version, so askers holding the older
// version get the full list again. Ciphers bound to a replaced serial stay; QueryCipher can still
// find them through olderSerials.
void Register(E2EDirectoryState& state, XMS_RegMyCert& r) {
  if (r.userId.IsEmpty() || r.deviceId.IsEmpty() || r.certificate.IsEmpty() ||
      state.users.size() >= kE2EDirectoryMaxUsers) {
    r.resultCode = kBadRequest;
    return;
  }
  // Creates the user on first registration. The size test above keeps the count within what
  // ParseE2EDirectory accepts on the next load.
  E2EDirectoryUser& user = state.users[S(r.userId)];
  // A new certificate replaces the device's previous one.
  std::erase_if(user.devices, [&](const E2EDirectoryDevice& d) {
    return d.deviceId == S(r.deviceId) || (!r.previousSerial.IsEmpty() && d.serial == S(r.previousSerial));
  });
  // New devices go to the end, so the first is the one registered longest ago. With 64 listed, a
  // 65th pushes it out.
  if (user.devices.size() >= kE2EDirectoryMaxDevices) user.devices.erase(user.devices.begin());
  // The counter only goes up and is stored with the state, so a serial is not issued twice. A new
  // directory hands out "1", then "2".
  const std::string serial = std::to_string(state.nextSerial++);
  user.devices.push_back({S(r.deviceId), serial, S(r.certificate)});
  ++user.version;
  r.serial = Hux::CStringA(serial);
  r.resultCode = 0;
}

// An item without serials asks for the user's whole list and gets one answer. An item with serials
// gets one answer for each serial, in the order asked.
void QueryDevices(const E2EDirectoryState& state, XMS_QueryPeerDevices& r) {
  r.answerItems.clear();
  for (const PeerDeviceQueryItem& item : r.queryItems) {
    auto it = state.users.find(S(item.userJid));
    if (item.serials.empty()) {
      PeerDeviceAnswerItem answer;
      answer.userJid = item.userJid;
      // An unknown user answers version 0 with no devices; a registered one is at 1 or higher.
      const int64_t version = it == state.users.end() ? 0 : it->second.version;
      answer.version = Hux::CStringA(std::to_string(version));
      // A list the asker already has comes back as its version alone.
      int64_t known = 0;
      // A version text that does not parse counts as different and brings the full list. With the
      // list at 3, "3" brings no devices and "2" brings them all.
      const bool same = Hux::StringToInt64(item.version, &known) && known == version;
      if (it != state.users.end() && !same)
        for (const E2EDirectoryDevice& d : it->second.devices)
          answer.devices.push_back({Wide(d.deviceId), Wide(d.serial), Wide(d.certificate)});
      r.answerItems.push_back(std::move(answer));
      continue;
    }
    for (const Hux::CStringA& serial : item.serials) {
      std::string owner;
      const E2EDirectoryDevice* d = FindDevice(state, S(serial), &owner);
      PeerDeviceAnswerItem answer;
      answer.userJid = item.userJid;
      // The serial must belong to the user named in the item. Otherwise the answer still goes out,
      // with an empty device list, so the count of answers matches the serials.
      if (d && owner == S(item.userJid))
        answer.devices.push_back({Wide(d->deviceId), Wide(d->serial), Wide(d->certificate)});
      r.answerItems.push_back(std::move(answer));
    }
  }
  r.resultCode = 0;
}

// Stores one cipher per target device and reports the users whose device list the sender knew in
// another version. Ciphers for those users are stored all the same; a sender that bound against
// version 3 while the list is at 4 gets the jid back.
void Bind(E2EDirectoryState& state, XMS_BindCertsWithKey& r) {
  std::string sender;
  // The sender's jid is taken from the directory by the serial, not from the request.
  if (r.keyId.IsEmpty() || !FindDevice(state, S(r.serial), &sender)) {
    r.resultCode = 0;
    r.xmsResultCode = kUnknownDevice;
    return;
  }
  r.usersToBindAgain.clear();
  for (const BindUserItem& user : r.users) {
    auto it = state.users.find(S(user.userJid));
    int64_t version = 0;
    if (it == state.users.end() || !Hux::StringToInt64(user.version, &version) || version != it->second.version)
      r.usersToBindAgain.push_back(user.userJid);
    for (const BindDeviceTriple& t : user.devices) {
      if (t.certSerial.IsEmpty() || t.keyCipher.IsEmpty()) continue;
      // Keeps one cipher per key and target: binding again replaces the earlier one. Removal comes
      // before the bound check, so a replacement in a full store does not push out another entry.
      std::erase_if(state.ciphers, [&](const E2EDirectoryCipher& c) {
        return c.keyId == S(r.keyId) && c.targetSerial == S(t.certSerial);
      });
      if (state.ciphers.size() >= kE2EDirectoryMaxCiphers) state.ciphers.erase(state.ciphers.begin());
      state.ciphers.push_back({S(r.keyId), S(t.certSerial), sender, S(r.serial), S(t.keyCipher)});
    }
  }
  r.resultCode = 0;
  r.xmsResultCode = 0;
}

// Takes the first stored cipher for the key that targets the current serial or one of the older
// ones. Storage order decides between several matches, not which serial is current.
void QueryCipher(const E2EDirectoryState& state, XMS_QueryKeyCipher& r) {
  std::set<std::string> targets{S(r.serial)};
  for (const Hux::CStringA& s : r.olderSerials) targets.insert(S(s));
  r.resultCode = 0;
  r.xmsResultCode = kNoCipher;
  for (const E2EDirectoryCipher& c : state.ciphers) {
    if (c.keyId != S(r.keyId) || !targets.count(c.targetSerial)) continue;
    r.senderJid = Hux::CStringA(c.senderJid);
    r.targetSerial = Hux::CStringA(c.targetSerial);
    r.senderSerial = Hux::CStringA(c.senderSerial);
    r.keyCipher = Hux::CStringA(c.cipher);
    r.xmsResultCode = 0;
    return;
  }
}

}  // namespace

// Builds the result in a local state and moves it out at the end, so a refused text leaves *out
// untouched. Snapshot relies on this to return an empty state for a damaged file.
bool ParseE2EDirectory(std::string_view text, E2EDirectoryState* out) {
  Json::Value root;
  if (!Hux::ParseOutsideJsonObject(text, &root)) return false;
  E2EDirectoryState state;
  const Json::Value& users = root["users"];
  const Json::Value& ciphers = root["ciphers"];
  // Types are tested before values are read, as JsonCpp's conversions fail on unsuitable types. A
  // missing member reads as null and is refused here.
  if (!root["nextSerial"].isInt64() || !users.isObject() || !ciphers.isArray() ||
      users.size() > kE2EDirectoryMaxUsers || ciphers.size() > kE2EDirectoryMaxCiphers)
    return false;
  state.nextSerial = root["nextSerial"].asInt64();
  // Serials are counted from 1.
  if (state.nextSerial < 1) return false;
  for (const std::string& jid : users.getMemberNames()) {
    const Json::Value& user = users[jid];
    if (jid.empty() || !user.isObject() || !user["version"].isInt64() || !user["devices"].isArray() ||
        user["devices"].size() > kE2EDirectoryMaxDevices)
      return false;
    E2EDirectoryUser entry;
    entry.version = user["version"].asInt64();
    for (const Json::Value& d : user["devices"]) {
      E2EDirectoryDevice device;
      if (!d.isObject() || !Text(d, "device", &device.deviceId) || !Text(d, "serial", &device.serial) ||
          !Text(d, "cert", &device.certificate) || device.serial.empty())
        return false;
      entry.devices.push_back(std::move(device));
    }
    state.users[jid] = std::move(entry);
  }
  for (const Json::Value& c : ciphers) {
    E2EDirectoryCipher cipher;
    if (!c.isObject() || !Text(c, "key", &cipher.keyId) || !Text(c, "target", &cipher.targetSerial) ||
        !Text(c, "sender", &cipher.senderJid) || !Text(c, "senderSerial", &cipher.senderSerial) ||
        !Text(c, "cipher", &cipher.cipher))
      return false;
    state.ciphers.push_back(std::move(cipher));
  }
  *out = std::move(state);
  return true;
}

// The inverse of ParseE2EDirectory: member names must match in both. Order in the arrays carries
// meaning, since the oldest device or cipher is dropped first.
std::string WriteE2EDirectory(const E2EDirectoryState& state) {
  Json::Value root(Json::objectValue);
  root["nextSerial"] = Json::Int64(state.nextSerial);
  Json::Value& users = root["users"] = Json::Value(Json::objectValue);
  for (const auto& [jid, user] : state.users) {
    Json::Value& u = users[jid] = Json::Value(Json::objectValue);
    u["version"] = Json::Int64(user.version);
    Json::Value& devices = u["devices"] = Json::Value(Json::arrayValue);
    for (const E2EDirectoryDevice& d : user.devices) {
      Json::Value v(Json::objectValue);
      v["device"] = d.deviceId;
      v["serial"] = d.serial;
      v["cert"] = d.certificate;
      devices.append(v);
    }
  }
  Json::Value& ciphers = root["ciphers"] = Json::Value(Json::arrayValue);
  for (const E2EDirectoryCipher& c : state.ciphers) {
    Json::Value v(Json::objectValue);
    v["key"] = c.keyId;
    v["target"] = c.targetSerial;
    v["sender"] = c.senderJid;
    v["senderSerial"] = c.senderSerial;
    v["cipher"] = c.cipher;
    ciphers.append(v);
  }
  return root.toStyledString();
}

bool E2EKeyDirectory::Handles(int32_t typeCode) {
  return typeCode == kRequestRegMyCert || typeCode == kRequestQueryPeerDevices ||
         typeCode == kRequestBindCertsWithKey || typeCode == kRequestQueryKeyCipher;
}

// The lock object lives until return, so reading, changing and writing form one step for other
// processes. Without it, two hosts could load the same state and the later write would lose the
// earlier change.
bool E2EKeyDirectory::Answer(BaseRequest* request) {
  if (!request || !Handles(request->typeCode)) return false;
  if (folder_.empty()) return Change(request);
  Lock lock(folder_);
  const std::string path = folder_ + "/e2e-directory.json";
  std::string text;
  bool missing = false;
  E2EDirectoryState state;
  // A missing file is no error: the state stays at its defaults and the write below creates the
  // file.
  if (!lock.held() || (!ReadFile(path, &text, &missing) && !missing) ||
      (!missing && !ParseE2EDirectory(text, &state))) {
    request->resultCode = kStoreFailed;
    return false;
  }
  // In folder mode memory_ is only a working copy, loaded anew for each request, so a change whose
  // write failed is gone at the next one.
  memory_ = std::move(state);
  if (!Change(request)) return false;
  // Queries take this path too and write the state back unchanged.
  if (!WriteFile(path, WriteE2EDirectory(memory_))) {
    request->resultCode = kStoreFailed;
    return false;
  }
  return true;
}

// typeCode alone picks the cast, so the object must really be of the class that belongs to its
// code.
bool E2EKeyDirectory::Change(BaseRequest* request) {
  switch (request->typeCode) {
    case kRequestRegMyCert:
      Register(memory_, *static_cast<XMS_RegMyCert*>(request));
      return true;
    case kRequestQueryPeerDevices:
      QueryDevices(memory_, *static_cast<XMS_QueryPeerDevices*>(request));
      return true;
    case kRequestBindCertsWithKey:
      Bind(memory_, *static_cast<XMS_BindCertsWithKey*>(request));
      return true;
    case kRequestQueryKeyCipher:
      QueryCipher(memory_, *static_cast<XMS_QueryKeyCipher*>(request));
      return true;
    default:
      return false;
  }
}

// In folder mode this reads the file instead of memory_, which may lag behind other hosts. A
// failed lock, read or parse gives an empty state.
E2EDirectoryState E2EKeyDirectory::Snapshot() const {
  if (folder_.empty()) return memory_;
  Lock lock(folder_);
  std::string text;
  bool missing = false;
  E2EDirectoryState state;
  if (lock.held() && ReadFile(folder_ + "/e2e-directory.json", &text, &missing)) ParseE2EDirectory(text, &state);
  return state;
}

// Raises the version only when something was removed, so a repeated call returns false and changes
// nothing. Ciphers bound for the device are kept.
bool E2EKeyDirectory::RemoveDevice(const std::string& jid, const std::string& deviceId) {
  auto user = memory_.users.find(jid);
  if (!folder_.empty() || user == memory_.users.end()) return false;
  const size_t before = user->second.devices.size();
  std::erase_if(user->second.devices, [&](const E2EDirectoryDevice& d) { return d.deviceId == deviceId; });
  if (user->second.devices.size() == before) return false;
  ++user->second.version;
  return true;
}

}  // namespace hux_test
