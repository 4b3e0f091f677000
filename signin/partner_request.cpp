#include "signin/partner_request.h"

#include <set>
#include <utility>

#include "hux/string_convert.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/web_service_api.h"
#include "signin/partner_settings.h"

namespace {

// Requests the web service holds, until their reply or their cancellation.
std::set<PartnerRequest*>& Outstanding() {
  static std::set<PartnerRequest*> requests;
  return requests;
}

Hux::CStringW& BasicHeaderCache() {
  static Hux::CStringW line;
  return line;
}

}  // namespace

int PartnerRequest::OnRequestDone() {
  // A dropped answer: the web-service module frees the request.
  Outstanding().erase(this);
  if (IsFlagSet()) return 1;
  // The flow parses the body only for status 200; otherwise it reads the error code from the raw body.
  if (!alive_.expired() && onReply_) onReply_(requestId, httpStatus, replyBody);
  delete this;
  return 1;
}

Hux::CStringW PartnerRequest::Send(QV_webservice::IQVWebServiceAPI* ws, const Hux::CStringW& pathAndQuery,
                                   int methodFlag, std::vector<Hux::CStringW> headers, const Hux::CStringA& body,
                                   std::weak_ptr<void> alive, ReplyFn onReply) {
  QV_webservice::IWebServiceIface9* submit = ws ? ws->Iface9() : nullptr;
  if (!submit) return Hux::CStringW();
  auto* request = new PartnerRequest();
  request->url = PartnerAccountServer() + pathAndQuery;
  request->methodFlag = methodFlag;
  request->headers = std::move(headers);
  request->requestBody = body;
  request->alive_ = std::move(alive);
  request->onReply_ = std::move(onReply);
  if (!submit->SubmitRequest(request)) {
    delete request;
    return Hux::CStringW();
  }
  Outstanding().insert(request);
  return request->requestId;
}

void CancelPartnerRequests(QV_webservice::IQVWebServiceAPI* ws) {
  QV_webservice::IWebServiceIface9* submit = ws ? ws->Iface9() : nullptr;
  // Taken over by exchange: a swap into a local made GCC 12 warn of a dangling pointer that cannot happen
  // (-Wdangling-pointer, Release builds only).
  std::set<PartnerRequest*> requests = std::exchange(Outstanding(), {});
  if (!submit) return;
  for (PartnerRequest* request : requests) {
    if (QV_webservice::BaseRequest* back = submit->CancelRequest(request->requestId, 0)) delete back;
  }
}

Hux::CStringW GetPartnerBasicAuthHeader(QV_webservice::IQVWebServiceAPI* ws) {
  Hux::CStringW& line = BasicHeaderCache();
  IE2ECryptoService* crypto = ws ? ws->GetCryptoService() : nullptr;
  if (line.IsEmpty() && crypto) {
    Hux::CStringA encoded;
    if (crypto->Encode(Hux::WideToUtf8(PartnerClientId() + u":" + PartnerClientSecret()), encoded))
      line = Hux::CStringW(u"Authorization: Basic ") + Hux::FromUtf8(encoded);
  }
  return line;
}

std::vector<Hux::CStringW> PartnerBasicHeaders(QV_webservice::IQVWebServiceAPI* ws) {
  return {GetPartnerBasicAuthHeader(ws), u"Content-Type: application/json", u"Accept: application/json;version=1"};
}

std::vector<Hux::CStringW> PartnerBearerHeaders(const Hux::CStringW& bearerToken) {
  return {Hux::CStringW(u"Authorization: Bearer ") + bearerToken, u"Content-Type: application/json",
          u"Accept: application/json;version=1"};
}

Hux::CStringW PartnerQueryValue(const Hux::CStringW& value) {
  return Hux::FromUtf8(Hux::A2URL(Hux::WideToUtf8(value)));
}
