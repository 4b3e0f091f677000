#pragma once
// The application object's side of the ping list: it asks the web service for a fresh list.

#include "hux/cstring.h"

class IKeluPingListSink {
 public:
  // Non-zero when a request was sent; its id is written out.
  virtual int FetchPingList(Hux::CStringW& outRequestId) = 0;  // 0

 protected:
  ~IKeluPingListSink() = default;
};
