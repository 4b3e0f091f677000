#pragma once
// What the usage-metrics collector hears of one message, received or acknowledged as sent.

#include "maintenance/metrics_cache_collector.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

inline void CountMessageInMetrics(MetricsCacheCollector* metrics, const CKeluMessengerData& data,
                                  const CKeluMessage& message) {
  if (!metrics) return;
  MetricsMessageFacts facts;
  facts.messageId = message.GetMessageId();
  facts.contentType = message.GetContentType();
  facts.state = message.GetMessageState();
  facts.group = data.FindGroup(message.GetSessionId()) != nullptr;
  metrics->CountMessage(&facts);
}

}  // namespace ns_kelu_messager
