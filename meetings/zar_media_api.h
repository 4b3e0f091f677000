#pragma once
// The media-API bridge: media work for the local-share service, done by a meeting process.

#include "hux/cstring.h"

namespace pt_media {

class IMediaAPIWorker;

class IPTMediaAPI {
 protected:
  ~IPTMediaAPI() = default;
};

struct MediaAPIResponseRecord;

class IMediaAPIResponseHandler {
 public:
  // 1 when the request id was known.
  virtual int OnResponse(const Hux::CStringW& /*requestId*/, const MediaAPIResponseRecord& /*response*/) { return 0; }

 protected:
  ~IMediaAPIResponseHandler() = default;
};

class ZARMediaAPI : public IPTMediaAPI, public IMediaAPIResponseHandler {
 public:
  ZARMediaAPI();
  virtual ~ZARMediaAPI();

  void SetWorker(IMediaAPIWorker* worker) { worker_ = worker; }
  IMediaAPIWorker* GetWorker() const { return worker_; }

 private:
  IMediaAPIWorker* worker_ = nullptr;
};

}  // namespace pt_media
