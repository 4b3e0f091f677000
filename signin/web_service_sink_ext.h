#pragma once
// The partner edition's web-service sink: the stock routing plus the partner's own results.

#include "signin/web_service_sink.h"

class CQVPTWebServiceSinkExt : public CQVPTWebServiceSink {
 public:
  CQVPTWebServiceSinkExt();
  ~CQVPTWebServiceSinkExt() override;
};
