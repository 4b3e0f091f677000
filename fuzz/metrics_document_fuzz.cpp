// The stored metrics document: read back into caches and extended, whatever the stored bytes hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hux/string_convert.h"
#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_formatter.h"
#include "maintenance/metrics_cache_list.h"
#include "maintenance/metrics_cache_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Hux::CStringW doc = Hux::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  Json2MetricsCacheParser parser;
  MetricsCacheList list;
  parser.ParseList(doc, list);
  list.IsDayOver();
  list.Merge();
  list.Trim(100);
  MetricsCache one;
  parser.ParseOne(doc, &one);
  MetricsCacheFormatter(&one).Format(doc, u"a@x", u"win");
  return 0;
}
