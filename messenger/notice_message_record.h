#pragma once
// A notice message: a subscription notice followed by a file notice; each part is sent only when valid.

#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

struct NoticeMessageRecord {
  qvx_xmpp::SubscriptionNotifyParam subscription;
  qvx_xmpp::FileNotifyParam file;
};

}  // namespace ns_kelu_messager
