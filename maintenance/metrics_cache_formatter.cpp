/*
 * Adds one day's counters to the stored metrics text by parsing it, checking it, appending an
 * entry and writing the whole text out again. The size limits and counter names are the ones
 * Json2MetricsCacheParser reads with, so what is written here can be read back there. The caller's
 * text is replaced only after the last check, so a result of 0 leaves it as it was.
 */
#include "maintenance/metrics_cache_formatter.h"

#include <json/value.h>

#include "sync/json_writer.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_parser.h"

namespace {

constexpr char kDatas[] = "datas";

Json::Value Entry(const MetricsCache& cache, const Hux::CStringW& jid, const Hux::CStringW& osInfo) {
  Json::Value entry(Json::objectValue);
  entry["jid"] = Hux::ToUtf8String(jid);
  entry["time_start"] = static_cast<Json::Int64>(cache.GetStartTime().ToTimeT());
  entry["time_end"] = static_cast<Json::Int64>(cache.GetEndTime().ToTimeT());
  entry["os_info"] = Hux::ToUtf8String(osInfo);
  for (int i = 0; i < kMetricsCounterCount; ++i) {
    auto counter = static_cast<MetricsCounter>(i);
    entry[MetricsCounterName(counter)] = static_cast<Json::UInt64>(cache.Get(counter));
  }
  return entry;
}

}  // namespace

int MetricsCacheFormatter::Format(Hux::CStringW& document, const Hux::CStringW& jid,
                                  const Hux::CStringW& osInfo) const {
  if (!cache_) return 0;
  Json::Value root(Json::objectValue);
  if (!document.IsEmpty()) {
    Hux::OutsideJsonLimits limits;
    limits.max_bytes = Json2MetricsCacheParser::kMaxDocumentBytes;
    if (!Hux::ParseOutsideJsonObject(Hux::ToUtf8String(document), &root, nullptr, limits)) return 0;
    // A document without this member yields null here, which passes the check below; the append
    // then turns it into an array.
    const Json::Value& datas = root[kDatas];
    if (!datas.isNull() && !datas.isArray()) return 0;
    // Refuses at the limit itself because one entry is still to come: 8191 stored entries become
    // 8192, which the parser accepts, while 8192 would become 8193.
    if (datas.size() >= Json2MetricsCacheParser::kMaxEntries) return 0;
    for (const Json::Value& e : datas) {
      // Entries of another account (or not entries at all) mean this document is not ours to extend.
      if (!e.isObject() || !e["jid"].isString()) return 0;
      if (Hux::FromUtf8(e["jid"].asString()).CompareNoCase(jid.c_str()) != 0) return 0;
    }
  }
  root[kDatas].append(Entry(*cache_, jid, osInfo));
  ns_json::FastWriter writer;
  const std::string text = writer.write(root);
  // A document past the read limit would be refused whole on the next read, losing every day in it.
  if (text.size() > Json2MetricsCacheParser::kMaxDocumentBytes) return 0;
  document = Hux::FromUtf8(text);
  return 1;
}
