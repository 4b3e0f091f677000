#pragma once
// Writes daily caches into the stored metrics document {"datas":[entry, ...]}, one account per document.

#include "hux/cstring.h"

class MetricsCache;

class MetricsCacheFormatter {
 public:
  explicit MetricsCacheFormatter(const MetricsCache* cache) : cache_(cache) {}
  virtual ~MetricsCacheFormatter() = default;

  // Appends the cache as an entry of `jid` and `osInfo`; 1 when the document now holds it, 0 when it was
  // left unchanged (no cache, a text that does not parse, or entries of another account).
  int Format(Hux::CStringW& document, const Hux::CStringW& jid, const Hux::CStringW& osInfo) const;

 private:
  const MetricsCache* cache_;
};
