#pragma once
// The host program's web-service stand-in: the in-process FakeWebService driven by a JSON script of rules
// and offered through the message-queue service as the host offers its web-service module.
//
// Script: {"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1,
//                     "then": [{"after_ms": 300, "sink": "OnLoginResult", "code": 0,
//                               "profile": {"2": "uid-1", "17": 100, "30": "ann@chat.example"}}]}]}
// "iface" 0 is the main interface. "then" entries are delivered to the registered sink on the main loop.
// A rule on a submitted request ("iface": 9, "op": 0) may instead complete it as the GIF service does:
//   {"complete": "giphy", "after_ms": 50, "code": 0,
//    "gifs": [{"id": "g1", "renditions": {"fixed_height_small": {"url": "https://...", "size": "1024"}}}]}
// fills a GIF search or look-up with those results ("ws complete <id> ..." line); other requests complete
// with the code only. A partner-server step answers the partner request just submitted when its URL holds
// "match" (the first such step wins):
//   {"complete": "partner", "match": "client_credentials", "status": 200, "body": "{\"access_token\": ...}"}
// and gives the web service a crypto service, which the partner device password needs.
// Answers of the Google API object (interface 11: 0 refresh, 1 code exchange) are steps
//   {"sink": "OnGoogleAccessToken", "code": 0, "access_token": "at-1"} or
//   {"sink": "OnGoogleTokenRefreshed", "access_token": "at-2", "refresh_token": "rt", "expires_in": 3600}.
// The client's update checks (maintenance interface 14: op 11 the version check, op 9 the package download)
// are answered by steps {"update": "answer", "text": "{\"version\": ...}"} and {"update": "package", "code": 0}
// (code 0: downloaded), which the upgrade module stand-in (upgrade_standin.h) takes up.
// Phone-number and newer-version results are steps named by their sink operation, on the rules of the phone and
// contacts requests (main places 68 register, 69 unregister, 70 verify, 71 match):
//   {"sink": "OnContactsResult", "code": 0, "state": 0, "country": "+1", "number": "+15550100"},
//   "OnVerifyPhoneCodeResult" / "OnUnregisterPhoneResult" with a "code", "OnMatchPhoneContactsResult" with a
//   "code" and "matched": ["ann@chat.example"], "OnNewerVersionNotice" with "code" (the flag), "version", "value".
// The file service's uploads and downloads are served from a files folder (ServeFiles, --ws-files); the
// script's top-level "files": {"steps": 5, "every_ms": 200, "upload_code": 0, "download_code": 0} sets how
// many chunks a transfer takes, how far apart, and the codes that end completed uploads and downloads.

#include <iosfwd>
#include <memory>
#include <string>

class OpenSslCryptoService;
class StandInFileServer;
class StandInMarkStore;
class StandInStickerStore;

namespace hux_test {
class FakeWebService;
class FakeWebServiceModule;
}  // namespace hux_test

class ScriptedWebService {
 public:
  explicit ScriptedWebService(std::ostream& out);
  ~ScriptedWebService();
  ScriptedWebService(const ScriptedWebService&) = delete;
  ScriptedWebService& operator=(const ScriptedWebService&) = delete;

  // Reads the rules; false when the file cannot be read, is not JSON or has a value of the wrong type
  // anywhere, with `error` saying what (the script then changes nothing).
  bool LoadFile(const std::string& path, std::string* error);
  bool LoadText(const std::string& json, std::string* error);
  // Serves the file service's uploads and downloads from the folder (created when missing), and the
  // signed-in user's marked-unread list (StandInMarkStore).
  void ServeFiles(const std::string& folder);
  // Registers with the installed message-queue service.
  void Register();
  void Unregister();
  // Lets go of what the module handed over and never took back (its pending requests): call it after
  // TermModule and before the module is unloaded.
  void ReleaseModuleObjects();

  hux_test::FakeWebService& ws() { return *ws_; }

 private:
  std::ostream& out_;
  std::unique_ptr<hux_test::FakeWebService> ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> module_;
  std::unique_ptr<OpenSslCryptoService> crypto_;
  std::unique_ptr<StandInFileServer> files_;
  std::unique_ptr<StandInMarkStore> marks_;
  std::unique_ptr<StandInStickerStore> stickers_;
  // The user id (profile field 2) of the latest sign-in delivered.
  std::shared_ptr<std::string> user_ = std::make_shared<std::string>();
  // The script's "files" pace and codes: steps, every_ms, upload_code, download_code (0: unset).
  int filePace_[4] = {0, 0, 0, 0};
};
