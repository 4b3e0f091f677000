#pragma once
// Carries one HTTP request and returns only when its answer is there.

#include <vector>

#include "hux/cstring.h"

class ISyncUrlRequestHandler {
 public:
  // Nonzero when the request succeeded; the answer's body goes to response. No header lines and an empty
  // body ask for the URL; otherwise the body is posted.
  virtual int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                                 const Hux::CStringA& body, Hux::CStringA& response) = 0;  // 0

 protected:
  ~ISyncUrlRequestHandler() = default;
};
