/*
 * Relays media requests to a worker and its answers to the registered sinks, matching the two by
 * request id. StartRequest and StopRequest file each accepted request in a pending map; OnResponse
 * removes the entry and tells the sinks only when it answers a start.
 */
#include "meetings/zar_media_api.h"

#include <algorithm>

#include "meetings/media_api_worker.h"

namespace pt_media {

ZARMediaAPI::ZARMediaAPI() = default;
ZARMediaAPI::~ZARMediaAPI() = default;

void ZARMediaAPI::AddSink(IPTMediaAPISink* sink) {
  if (!sink || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return;
  sinks_.push_back(sink);
}

void ZARMediaAPI::RemoveSink(IPTMediaAPISink* sink) { sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end()); }

int ZARMediaAPI::StartRequest(uint32_t mode, uint32_t timeoutSeconds) {
  if (!pendingStarts_.empty() || !worker_) return 0;
  MediaAPIRequest request{kRequestStart, timeoutSeconds, mode};
  Hux::CStringW id;
  if (worker_->SendMediaAPIRequest(request, id) != 0) return 0;
  pendingStarts_[id] = request;
  return 1;
}

int ZARMediaAPI::StopRequest(uint32_t mode) {
  if (pendingStarts_.empty()) return 0;
  // Dropped before the stop is sent, even without a worker, so a late answer to the start matches
  // nothing and a new start is possible again.
  pendingStarts_.clear();
  if (!worker_) return 0;
  MediaAPIRequest request{kRequestStop, 0, mode};
  Hux::CStringW id;
  if (worker_->SendMediaAPIRequest(request, id) != 0) return 0;
  pendingStops_[id] = request;
  return 1;
}

int ZARMediaAPI::OnResponse(const Hux::CStringW& requestId, const MediaAPIResponseRecord& response) {
  auto start = pendingStarts_.find(requestId);
  if (start != pendingStarts_.end()) {
    const uint32_t mode = start->second.mode;
    // Erased before the sinks are told, so a sink may call StartRequest from its callback; mode is
    // copied first because the erase destroys the record.
    pendingStarts_.erase(start);
    // A sink may remove itself while it is told.
    std::vector<IPTMediaAPISink*> sinks = sinks_;
    for (IPTMediaAPISink* sink : sinks) {
      // Skips a sink that an earlier one removed during this round.
      if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end())
        sink->OnMediaAPIResponse(mode, response.code, response.data);
    }
    return 1;
  }
  return pendingStops_.erase(requestId) ? 1 : 0;
}

}  // namespace pt_media
