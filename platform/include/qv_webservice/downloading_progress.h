#pragma once
// Progress of an upload or download, reported by the web-service module from its transfer threads.

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

class HUX_API IFNAdvDownloadingProgress {
 public:
  virtual ~IFNAdvDownloadingProgress() = default;
  // Any thread; byte counts as the module delivers them.
  virtual void OnDownloadingProgress(const Hux::CStringW& requestId, double total, double done) = 0;
  virtual int IsDownloadStalled() = 0;
};

}  // namespace QV_webservice
