#pragma once
// The media-API bridge: media work for the local-share service, done by a meeting process.

#include "hux/cstring.h"

namespace pt_media {

class IMediaAPIWorker;

class IPTMediaAPI {
 protected:
  ~IPTMediaAPI() = default;
};

class IMediaAPIResponseHandler {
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
