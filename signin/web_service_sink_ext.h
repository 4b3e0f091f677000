#pragma once
// The partner edition's web-service sink: after a service sign-in the partner login helper learns the
// outcome, the meeting process gets the partner's key/values, and failed partner sign-ins end
// differently; the SSO domain list goes to the partner user service. All else is the stock routing.

#include "signin/web_service_sink.h"

class CQVPTWebServiceSinkExt : public CQVPTWebServiceSink {
 public:
  CQVPTWebServiceSinkExt();
  ~CQVPTWebServiceSinkExt() override;  // 1

  void OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode,
                             const QV_webservice::WebList* list) override;  // 0
  void OnLoginResult(const LoginResult* result) override;                   // 8
  void OnNewerVersionNotice(const Hux::CStringW& requestId, int flag, const Hux::CStringW& version, int value, Value a5,
                            Value a6, Value a7, Value a8, Value a9) override;  // 41
};
