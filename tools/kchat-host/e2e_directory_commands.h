#pragma once
// The stand-in end-to-end key directory of --e2e-directory DIR: the web-service stand-in answers the
// end-to-end requests (certificate registration, device lists, key ciphers) from DIR, shared with every
// other host started with the same folder, and the host hands the module an OpenSSL crypto service.
// Commands:
//   e2e-register <jid> <device>  a device certificate from DIR's test authority, registered in DIR:
//                                "host: e2e registered <jid> <device> serial=<serial>"
//   e2e-devices <jid>            the user's devices in DIR, each checked against the authority:
//                                "host: e2e device <jid> <device> serial=<serial> cert=<ok|refused>", then
//                                "host: e2e devices <jid> version=<version> count=<n>"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "signin/push_crypto_service.h"
#include "platform/testing/e2e_key_directory.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/test_ca.h"

class E2EDirectoryHost {
 public:
  explicit E2EDirectoryHost(std::string folder);
  // Answers the stand-in's end-to-end requests from the folder and gives it the crypto service.
  void Install(hux_test::FakeWebService& ws);
  // False when the line is not one of the commands.
  bool RunCommand(const std::vector<std::string>& words, std::ostream& out);
  // A device certificate for jid from the folder's authority, and the authority's certificate.
  bool IssueCert(const std::string& jid, hux_test::TestDeviceCert* cert, std::string* caPem);

 private:
  // The folder's test authority, made on first use (its key stays in the 0600 folder).
  bool LoadAuthority(std::string* caPem, std::string* caKeyPem);

  std::string folder_;
  hux_test::E2EKeyDirectory directory_;
  PushPayloadCryptoService crypto_;
};

// The host's directory, or null without --e2e-directory.
E2EDirectoryHost*& ActiveE2EDirectory();
