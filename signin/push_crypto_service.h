#pragma once
// The crypto service as this platform's host hands it out: OpenSSL for every cipher operation, and the
// server-push payload readers for operations 42 to 44.

#include "crypto/openssl_crypto_service.h"
#include "signin/server_push_payload.h"

class PushPayloadCryptoService : public OpenSslCryptoService {
 public:
  int ParseProfileAmendment(const Hux::CStringA& payload, void* amendment) override {
    return amendment ? server_push::ParseProfileAmendment(payload, *static_cast<ProfileAmendment*>(amendment)) : 0;
  }
  int FormatProfileAmendment(const void* amendment, Hux::CStringA& text) override {
    return amendment ? server_push::FormatProfileAmendment(*static_cast<const ProfileAmendment*>(amendment), text) : 0;
  }
  int ParseRemoteControlRequest(const Hux::CStringA& payload, void* request) override {
    return request ? server_push::ParseRemoteControlRequest(payload, *static_cast<RemoteControlRequestInfo*>(request))
                   : 0;
  }
};
