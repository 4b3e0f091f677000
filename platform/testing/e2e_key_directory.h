#pragma once
// The web-service stand-in's end-to-end server: it registers own certificates (1001, assigning serials),
// answers device lists and certificates (1002), keeps the key ciphers a bind leaves for each device (1005)
// and hands them out (1007). In memory, or in a folder shared by several hosts on one machine: the state
// is read, changed and written back under an exclusive lock on the folder's lock file, so each host sees
// the others' devices, certificates and key ciphers. The folder's file is outside input: it is read with
// bounds and a damaged one is refused, never trusted in part.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QV_webservice {
class BaseRequest;
}

namespace hux_test {

struct E2EDirectoryDevice {
  std::string deviceId;
  std::string serial;
  std::string certificate;
  bool operator==(const E2EDirectoryDevice&) const = default;
};

struct E2EDirectoryUser {
  int64_t version = 0;
  std::vector<E2EDirectoryDevice> devices;
  bool operator==(const E2EDirectoryUser&) const = default;
};

struct E2EDirectoryCipher {
  std::string keyId;
  std::string targetSerial;
  std::string senderJid;
  std::string senderSerial;
  std::string cipher;
  bool operator==(const E2EDirectoryCipher&) const = default;
};

struct E2EDirectoryState {
  std::map<std::string, E2EDirectoryUser> users;
  std::vector<E2EDirectoryCipher> ciphers;
  int64_t nextSerial = 1;
  bool operator==(const E2EDirectoryState&) const = default;
};

// Bounds of the stored state.
inline constexpr size_t kE2EDirectoryMaxUsers = 10000;
inline constexpr size_t kE2EDirectoryMaxDevices = 64;
inline constexpr size_t kE2EDirectoryMaxCiphers = 100000;

// The stored text form; Parse refuses anything out of shape or over the bounds.
bool ParseE2EDirectory(std::string_view text, E2EDirectoryState* out);
std::string WriteE2EDirectory(const E2EDirectoryState& state);

class E2EKeyDirectory {
 public:
  E2EKeyDirectory() = default;
  // Shared through folder/e2e-directory.json (created 0700 when missing).
  explicit E2EKeyDirectory(std::string folder) : folder_(std::move(folder)) {}

  static bool Handles(int32_t typeCode);
  // Fills the reply of a 1001, 1002, 1005 or 1007 request in place; false for any other request, or when
  // the shared state cannot be read or written (the request's result code then says so).
  bool Answer(QV_webservice::BaseRequest* request);

  // A copy of the current state (the folder's, when shared).
  E2EDirectoryState Snapshot() const;
  // The user's list drops the device (as when the user removes it), under a new list version; in memory
  // only. False when the list has no such device.
  bool RemoveDevice(const std::string& jid, const std::string& deviceId);

 private:
  bool Change(QV_webservice::BaseRequest* request);

  std::string folder_;
  E2EDirectoryState memory_;
};

}  // namespace hux_test
