#include "tools/kchat-host/e2e_directory_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "hux/string_convert.h"
#include "platform/testing/test_ca.h"
#include "qv_webservice/xms_requests.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"

namespace {

// Lets a request live on the stack: the answer is read from its fields once Answer returns, so the
// completion handler has nothing to do.
template <typename Base>
struct DirectRequest : Base {
  int OnRequestDone() override { return 0; }
};

// A file that cannot be opened reads as empty, which LoadAuthority takes to mean that the
// authority is not made yet.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// O_EXCL makes this fail when the path exists, so a key or certificate already there is not
// overwritten. A short write counts as failure.
bool WritePrivate(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

E2EDirectoryHost*& ActiveE2EDirectory() {
  static E2EDirectoryHost* active = nullptr;
  return active;
}

// folder_ is declared before directory_, so it copies the argument before the move empties it.
E2EDirectoryHost::E2EDirectoryHost(std::string folder) : folder_(folder), directory_(std::move(folder)) {}

void E2EDirectoryHost::Install(hux_test::FakeWebService& ws) {
  ws.SetE2EDirectory(&directory_);
  ws.SetCryptoService(&crypto_);
  std::string ca, key;
  // Without an authority no CA is set here; RunCommand loads it again and sets it on each command.
  if (LoadAuthority(&ca, &key)) crypto_.SetTrustedCAs(1, {Hux::CStringA(ca)});
}

bool E2EDirectoryHost::LoadAuthority(std::string* caPem, std::string* caKeyPem) {
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // One host makes the authority; the others wait on the lock and read it.
  int lock = ::open((folder_ + "/ca.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // flock waits until the holding host closes its descriptor, so the files are read either before
  // they are begun or after they are finished.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return false;
  }
  const std::string certPath = folder_ + "/ca.pem", keyPath = folder_ + "/ca-key.pem";
  *caPem = ReadText(certPath);
  *caKeyPem = ReadText(keyPath);
  if (caPem->empty() || caKeyPem->empty()) {
    hux_test::TestCA ca("kChat Stand-in CA");
    *caPem = ca.cert_pem();
    *caKeyPem = ca.key_pem();
    // A failed step clears caPem, which is what turns the return value into false.
    if (!ca.valid() || !WritePrivate(keyPath, *caKeyPem) || !WritePrivate(certPath, *caPem)) caPem->clear();
  }
  ::close(lock);
  return !caPem->empty();
}

bool E2EDirectoryHost::IssueCert(const std::string& jid, hux_test::TestDeviceCert* cert, std::string* caPem) {
  std::string key;
  if (!LoadAuthority(caPem, &key)) return false;
  hux_test::TestCA ca(*caPem, key);
  if (!ca.valid()) return false;
  *cert = ca.Issue(jid);
  return !cert->certPem.empty();
}

// True means the line was one of these commands, even when it failed; the outcome is in the
// printed text.
bool E2EDirectoryHost::RunCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || (words[0] != "e2e-register" && words[0] != "e2e-devices")) return false;
  std::string caPem, caKeyPem;
  if (!LoadAuthority(&caPem, &caKeyPem)) {
    out << "host: e2e directory " << folder_ << " has no usable authority" << std::endl;
    return true;
  }
  crypto_.SetTrustedCAs(1, {Hux::CStringA(caPem)});
  if (words[0] == "e2e-register" && words.size() == 3) {
    hux_test::TestCA ca(caPem, caKeyPem);
    const hux_test::TestDeviceCert cert = ca.Issue(words[1]);
    DirectRequest<QV_webservice::XMS_RegMyCert> r;
    r.userId = Hux::CStringA(words[1]);
    r.deviceId = Hux::CStringA(words[2]);
    r.certificate = Hux::CStringA(cert.certPem);
    if (cert.certPem.empty() || !directory_.Answer(&r) || r.resultCode != 0) {
      out << "host: e2e register " << words[1] << " failed" << std::endl;
      return true;
    }
    out << "host: e2e registered " << words[1] << " " << words[2] << " serial=" << ShownText(r.serial.str())
        << std::endl;
    return true;
  }
  if (words[0] == "e2e-devices" && words.size() == 2) {
    DirectRequest<QV_webservice::XMS_QueryPeerDevices> r;
    r.queryItems.push_back({Hux::CStringA(words[1]), Hux::CStringA(), {}});
    if (!directory_.Answer(&r) || r.answerItems.size() != 1) {
      out << "host: e2e devices " << words[1] << " failed" << std::endl;
      return true;
    }
    const QV_webservice::PeerDeviceAnswerItem& item = r.answerItems[0];
    for (const QV_webservice::PeerDeviceCert& d : item.devices) {
      // A certificate counts only when it chains to the authority and names the user.
      const bool ok =
          crypto_.CheckPeerCert(Hux::CStringA(Hux::Utf16ToUtf8(d.certificate.view())), Hux::CStringA(words[1])) != 0;
      // A refused device is still listed, and the count printed below includes it.
      out << "host: e2e device " << words[1] << " " << ShownText(d.deviceId) << " serial=" << ShownText(d.certSerial)
          << " cert=" << (ok ? "ok" : "refused") << std::endl;
    }
    out << "host: e2e devices " << words[1] << " version=" << ShownText(item.version.str())
        << " count=" << item.devices.size() << std::endl;
    return true;
  }
  // Reached when the command word is known but the argument count is wrong, as in "e2e-register"
  // with a jid and no device.
  out << UsageLine(words[0]) << std::endl;
  return true;
}
