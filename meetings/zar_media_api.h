#pragma once
// The media-API bridge: media work for the local-share service, done by a meeting process. Main thread only.
// Requests go out through a worker (the meeting-process manager); answers come back through OnResponse.

#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "meetings/media_api_records.h"

namespace pt_media {

class IMediaAPIWorker;

class IPTMediaAPISink {
 public:
  virtual void OnMediaAPIResponse(uint32_t mode, int32_t code, const Hux::CStringW& data) = 0;  // 0

 protected:
  ~IPTMediaAPISink() = default;
};

class IPTMediaAPI {
 public:
  virtual void AddSink(IPTMediaAPISink* sink) = 0;                      // 0
  virtual void RemoveSink(IPTMediaAPISink* sink) = 0;                   // 1
  virtual int StartRequest(uint32_t mode, uint32_t timeoutSeconds) = 0;  // 2: 1 sent, 0 not
  virtual int StopRequest(uint32_t mode) = 0;                            // 3: 1 sent, 0 not

 protected:
  ~IPTMediaAPI() = default;
};

class IMediaAPIResponseHandler {
 public:
  // 1 when the request id was known.
  virtual int OnResponse(const Hux::CStringW& /*requestId*/, const MediaAPIResponseRecord& /*response*/) { return 0; }

 protected:
  ~IMediaAPIResponseHandler() = default;
};

class ZARMediaAPI : public IPTMediaAPI, public IMediaAPIResponseHandler {
 public:
  static constexpr uint32_t kRequestStart = 1;
  static constexpr uint32_t kRequestStop = 2;

  ZARMediaAPI();
  virtual ~ZARMediaAPI();
  ZARMediaAPI(const ZARMediaAPI&) = delete;
  ZARMediaAPI& operator=(const ZARMediaAPI&) = delete;

  void SetWorker(IMediaAPIWorker* worker) { worker_ = worker; }
  IMediaAPIWorker* GetWorker() const { return worker_; }

  void AddSink(IPTMediaAPISink* sink) override;
  void RemoveSink(IPTMediaAPISink* sink) override;
  // A start whose answer never comes blocks further starts until StopRequest.
  int StartRequest(uint32_t mode, uint32_t timeoutSeconds) override;
  int StopRequest(uint32_t mode) override;
  int OnResponse(const Hux::CStringW& requestId, const MediaAPIResponseRecord& response) override;

 private:
  IMediaAPIWorker* worker_ = nullptr;
  // Registration order; each sink once.
  std::vector<IPTMediaAPISink*> sinks_;
  std::map<Hux::CStringW, MediaAPIRequest> pendingStarts_;
  std::map<Hux::CStringW, MediaAPIRequest> pendingStops_;
};

}  // namespace pt_media
