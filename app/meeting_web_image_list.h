#pragma once
// The meeting web images whose downloads are in flight.

#include <cstdint>
#include <list>
#include <memory>

#include "hux/cstring.h"

struct MeetingWebImageItem {
  static constexpr int32_t kKindVideoBackground = 1;

  int32_t kind = 0;
  Hux::CStringW url;
  Hux::CStringW alternateUrl;  // used for one retry
  Hux::CStringW requestId;
  Hux::CStringW localPath;
  Hux::CStringW label;
  int32_t customFlag = 0;
  Hux::CStringW spareText;
  int32_t index = 0;      // position in the profile list plus 1
  int32_t retryFlag = 0;  // 1 while the alternate URL may still be tried

  void Assign(const MeetingWebImageItem& other) { *this = other; }
};

class MeetingWebImageList {
 public:
  int Contains(const Hux::CStringW& url) const;
  MeetingWebImageItem* FindByRequestId(const Hux::CStringW& requestId);
  void Add(const MeetingWebImageItem& item);
  // Removes the item of the request in every case; 1 (with the item copied out) only when the download
  // succeeded with a path, 0 otherwise or when no item has the id.
  int TakeByRequestId(const Hux::CStringW& requestId, const Hux::CStringW& path, int error, MeetingWebImageItem& out);
  void Clear() { items_.clear(); }
  void Destroy() { Clear(); }
  size_t size() const { return items_.size(); }

 private:
  std::list<std::unique_ptr<MeetingWebImageItem>> items_;
};
