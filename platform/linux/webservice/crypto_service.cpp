/*
 * Reads URL queries into a map and gives the crypto operations bodies that refuse. ParseUrlQuery
 * does real work, since splitting and decoding a query needs no keys. The other operations return
 * 0, the same value that ParseUrlQuery uses for failure, and leave their output parameters as they
 * were. A caller must therefore check the result before it uses an output.
 */
#include "qv_webservice/crypto_service.h"

#include <string>

#include "hux/string_convert.h"

int IE2ECryptoService::ParseUrlQuery(const Hux::CStringA& text, QueryMap& out) {
  std::string query(text.c_str(), static_cast<size_t>(text.GetLength()));
  // The fragment goes first, so a question mark inside it is not taken for the start of the query.
  const size_t hash = query.find('#');
  if (hash != std::string::npos) query.erase(hash);
  const size_t mark = query.find('?');
  if (mark != std::string::npos) {
    query.erase(0, mark + 1);
  } else if (query.find("://") != std::string::npos) {
    return 0;  // a URL without a query
  }
  int read = 0;
  size_t start = 0;
  // The last pair ends at the text's size, which puts start one past it and ends the loop. An
  // empty query makes one round, finds an empty key and gives 0.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key or
    // value.
    const std::string key = Hux::UrlDecode(pair.substr(0, eq));
    if (!key.empty()) {
      const std::string value = eq == std::string::npos ? std::string() : Hux::UrlDecode(pair.substr(eq + 1));
      out[Hux::CStringA(key.c_str(), static_cast<int>(key.size()))] =
          Hux::CStringA(value.c_str(), static_cast<int>(value.size()));
      ++read;
    }
    start = end + 1;
  }
  return read > 0 ? 1 : 0;
}

// A host without a crypto service refuses every operation.
int IE2ECryptoService::Digest(const Hux::CStringA&, Hux::CStringA&) { return 0; }
int IE2ECryptoService::Encode(const Hux::CStringA&, Hux::CStringA&) { return 0; }
int IE2ECryptoService::Decode(const Hux::CStringA&, Hux::CStringA&) { return 0; }
int IE2ECryptoService::GenerateKey(Hux::CStringA&) { return 0; }
int IE2ECryptoService::EncryptNewIV(const Hux::CStringA&, const Hux::CStringA&, Hux::CStringA&, Hux::CStringA&, int) {
  return 0;
}
int IE2ECryptoService::Encrypt(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&, Hux::CStringA&, int) {
  return 0;
}
int IE2ECryptoService::Decrypt(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&, Hux::CStringA&, int) {
  return 0;
}
int IE2ECryptoService::SetTrustedCAs(int, const std::vector<Hux::CStringA>&) { return 0; }
// There is nothing to reset, as the operations here keep no state.
void IE2ECryptoService::Reset() {}
int IE2ECryptoService::LoadMyKeyPair(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&, int&) {
  return 0;
}
int IE2ECryptoService::WrapKeyForPeer(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                                      const Hux::CStringA&, Hux::CStringA&, Hux::CStringA&, Hux::CStringA&) {
  return 0;
}
int IE2ECryptoService::UnwrapKeyFromPeer(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                                         Hux::CStringA&) {
  return 0;
}
int IE2ECryptoService::UnwrapKeyShare(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                                      const Hux::CStringA&, const Hux::CStringA&, Hux::CStringA&, Hux::CStringA&) {
  return 0;
}
int IE2ECryptoService::WrapKeyForDevice(const E2EKeyWrapParams&, E2ECryptoBuffer&) { return 0; }
int IE2ECryptoService::UnwrapKeyCipher(const E2EKeyWrapParams&, E2ECryptoBuffer&) { return 0; }
int IE2ECryptoService::EncryptMessage(const E2EKeyParams&, E2ECryptoBuffer&) { return 0; }
int IE2ECryptoService::DecryptMessage(const E2EKeyParams&, E2ECryptoBuffer&) { return 0; }
int IE2ECryptoService::CryptFile(const E2EKeyParams&, const E2ECryptFile&, Hux::CStringA&, int) { return 0; }

int IE2ECryptoService::ParseProfileAmendment(const Hux::CStringA&, void*) { return 0; }
int IE2ECryptoService::FormatProfileAmendment(const void*, Hux::CStringA&) { return 0; }
int IE2ECryptoService::ParseRemoteControlRequest(const Hux::CStringA&, void*) { return 0; }
