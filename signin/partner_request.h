#pragma once
// A request to the partner's account server, handed to the web-service module (which performs the HTTP
// exchange and fills the reply body and status).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"

namespace QV_webservice {
class IQVWebServiceAPI;

class VAZBaseRequest : public BaseRequest {
 public:
  VAZBaseRequest() : BaseRequest(kRequestPartnerAccount, 0) {}

  int32_t requestValue = 1;
  Hux::CStringW url;
  int32_t methodFlag = 0;  // 1: the server is sent the body (token requests, device logout)
  std::map<Hux::CStringW, Hux::CStringW> firstMap;
  std::vector<Hux::CStringW> headers;
  std::map<Hux::CStringW, Hux::CStringW> secondMap;
  Hux::CStringA replyBody;
  int32_t httpStatus = 0;
  Hux::CStringA spareText;
  int32_t spareValue = 5;
  // JSON body of a request that sends one: tokens and passwords travel here, never in the URL.
  Hux::CStringA requestBody;
};

}  // namespace QV_webservice

// One partner request. Its reply goes to `onReply` with the status and body only while `alive` still
// holds (the owner may be gone by then); the request is deleted after its reply in every case.
class PartnerRequest : public QV_webservice::VAZBaseRequest {
 public:
  using ReplyFn = std::function<void(const Hux::CStringW& requestId, int status, const Hux::CStringA& body)>;

  int OnRequestDone() override;

  // Sends a request; its id, or empty when the web service did not take it (it is then freed).
  static Hux::CStringW Send(QV_webservice::IQVWebServiceAPI* ws, const Hux::CStringW& pathAndQuery, int methodFlag,
                            std::vector<Hux::CStringW> headers, const Hux::CStringA& body, std::weak_ptr<void> alive,
                            ReplyFn onReply);

 private:
  std::weak_ptr<void> alive_;
  ReplyFn onReply_;
};

// Takes back every partner request the web service still holds and frees it: the requests' code goes
// with the module, so none may be left with the web service when it unloads.
void CancelPartnerRequests(QV_webservice::IQVWebServiceAPI* ws);

// The header sets: Basic (client credentials) or Bearer (the flow's public token).
std::vector<Hux::CStringW> PartnerBasicHeaders(QV_webservice::IQVWebServiceAPI* ws);
std::vector<Hux::CStringW> PartnerBearerHeaders(const Hux::CStringW& bearerToken);
// The Basic authorization line, built once from the client id and secret; empty without a crypto service.
Hux::CStringW GetPartnerBasicAuthHeader(QV_webservice::IQVWebServiceAPI* ws);
// Percent-encodes a value for a URL query.
Hux::CStringW PartnerQueryValue(const Hux::CStringW& value);
