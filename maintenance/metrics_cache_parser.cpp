/*
 * Reads the stored metrics text back into caches in two passes: the whole document is checked
 * first, and only then is any cache touched. This is why a bad entry at the end cannot leave half
 * of the days in the list. Both entry points share the check and the entry reader; they differ in
 * whether they create caches or add to a given one.
 */
#include "maintenance/metrics_cache_parser.h"

#include <json/value.h>

#include <memory>
#include <vector>

#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_list.h"

namespace {

// Seconds since 1970 that a time can hold (about year 5000 either way); beyond, the time would overflow.
constexpr Json::Int64 kMaxSeconds = 100000000000LL;

bool IsTime(const Json::Value& v) {
  // The type test must come first, since asInt64 throws on a value that does not fit.
  return v.isInt64() && v.asInt64() >= -kMaxSeconds && v.asInt64() <= kMaxSeconds;
}

// The entries of a well-formed document, or false.
bool ReadEntries(const Hux::CStringW& document, Json::Value& root) {
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = Json2MetricsCacheParser::kMaxDocumentBytes;
  if (!Hux::ParseOutsideJsonObject(Hux::ToUtf8String(document), &root, nullptr, limits)) return false;
  const Json::Value& datas = root["datas"];
  if (!datas.isArray() || datas.size() > Json2MetricsCacheParser::kMaxEntries) return false;
  for (const Json::Value& e : datas) {
    if (!e.isObject()) return false;
    for (const char* name : {"jid", "os_info"})
      if (e.isMember(name) && !e[name].isString()) return false;
    for (const char* name : {"time_start", "time_end"})
      if (e.isMember(name) && !IsTime(e[name])) return false;
    for (int i = 0; i < kMetricsCounterCount; ++i) {
      const char* name = MetricsCounterName(static_cast<MetricsCounter>(i));
      if (e.isMember(name) && !e[name].isUInt64()) return false;
    }
  }
  return true;
}

void ReadEntry(const Json::Value& e, MetricsCache& cache) {
  cache.SetJid(Hux::FromUtf8(e["jid"].asString()));
  cache.SetOsInfo(Hux::FromUtf8(e["os_info"].asString()));
  for (int i = 0; i < kMetricsCounterCount; ++i) {
    auto counter = static_cast<MetricsCounter>(i);
    // Adds to what the cache already holds: a stored 5 on a cache that counted 2 gives 7, while a
    // new cache simply takes the stored value.
    cache.Add(counter, e[MetricsCounterName(counter)].asUInt64());
  }
  // Last, since every addition moved the end time.
  cache.SetStartTime(Hux::Time::FromTimeT(static_cast<time_t>(e["time_start"].asInt64())));
  cache.SetEndTime(Hux::Time::FromTimeT(static_cast<time_t>(e["time_end"].asInt64())));
}

}  // namespace

int Json2MetricsCacheParser::ParseList(const Hux::CStringW& document, MetricsCacheList& list) const {
  if (document.IsEmpty()) return 1;
  Json::Value root;
  if (!ReadEntries(document, root)) return 0;
  for (const Json::Value& e : root["datas"]) {
    auto cache = std::make_unique<MetricsCache>();
    // Flag 0 makes the list delete the cache once release() has handed it over.
    cache->SetCurrentFlag(0);
    ReadEntry(e, *cache);
    list.Append(cache.release());
  }
  return 1;
}

int Json2MetricsCacheParser::ParseOne(const Hux::CStringW& document, MetricsCache* cache) const {
  if (document.IsEmpty()) return 1;
  if (!cache) return 0;
  Json::Value root;
  // Every entry is checked though only the first is used, so a fault in a later one also fails
  // this read.
  if (!ReadEntries(document, root) || root["datas"].empty()) return 0;
  ReadEntry(root["datas"][0], *cache);
  return 1;
}
