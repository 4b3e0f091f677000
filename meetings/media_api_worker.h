#pragma once
// Media work done by a meeting process; the bridge hands requests to a worker.

#include "hux/cstring.h"

namespace pt_media {

struct MediaAPIRequest;

class IMediaAPIWorker {
 public:
  // 0 accepted (request id written out), 3 failed.
  virtual int SendMediaAPIRequest(const MediaAPIRequest& request, Hux::CStringW& outRequestId) = 0;  // 0

 protected:
  ~IMediaAPIWorker() = default;
};

}  // namespace pt_media
