#pragma once
// A certificate authority made at run time for tests and the host's stand-in key directory: an EC P-256
// key and a self-signed authority certificate, and device certificates it signs (common name = the
// user's jid, end entity, digital-signature and key-agreement use). Private keys leave it only as
// encrypted PKCS#8 PEM under the password given with them. Nothing here is ever written to the source tree.

#include <cstdint>
#include <memory>
#include <string>

namespace hux_test {

struct TestDeviceCert {
  std::string certPem;
  std::string keyPem;  // encrypted under password
  std::string password;
  std::string serial;  // the certificate's serial number, upper-case hex
};

struct TestCertOptions {
  int64_t notBeforeOffsetSeconds = -3600;  // from the platform clock's now
  int64_t lifetimeSeconds = 365 * 86400;
  bool keyAgreement = true;  // key usage key-agreement
  bool signature = true;     // key usage digital-signature
  bool authority = false;    // basic constraints CA:TRUE
  std::string password;      // empty: a random one
};

class TestCA {
 public:
  // A new authority named name, valid from an hour before the platform clock's now for ten years.
  explicit TestCA(const std::string& name = "kChat Test CA");
  // An authority read back from its PEM texts (key unencrypted); invalid() when they do not parse.
  TestCA(const std::string& caCertPem, const std::string& caKeyPem);
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  bool valid() const;
  const std::string& cert_pem() const;
  // The authority's private key in clear PEM (for the stand-in's own 0600 folder only).
  std::string key_pem() const;

  // A device certificate for jid; empty texts on failure.
  TestDeviceCert Issue(const std::string& jid, const TestCertOptions& options = {}) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hux_test
