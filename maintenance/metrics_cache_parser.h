#pragma once
// Reads the stored metrics document back into caches. The document comes from the database, so it is
// bounded and read strictly: anything that Format would not have written fails the whole read.

#include <cstddef>

#include "hux/cstring.h"

class MetricsCache;
class MetricsCacheList;

class Json2MetricsCacheParser {
 public:
  // Larger documents are refused rather than read (about 8000 days).
  static constexpr size_t kMaxDocumentBytes = 4u << 20;
  static constexpr size_t kMaxEntries = 8192;

  virtual ~Json2MetricsCacheParser() = default;

  // Appends one cache (current-cache flag 0) per entry; 1 also for an empty text; 0 adds nothing.
  int ParseList(const Hux::CStringW& document, MetricsCacheList& list) const;
  // Reads the first entry into `cache` (counters added, identity and times replaced); 1 for an empty
  // text, 0 without cache, for a bad document or one without entries.
  int ParseOne(const Hux::CStringW& document, MetricsCache* cache) const;
};
