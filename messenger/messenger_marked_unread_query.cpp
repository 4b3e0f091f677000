#include <memory>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/string_convert.h"
#include "messenger/history_request_tracker.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "qv_webservice/web_service_api.h"
#include "qv_webservice/xms_requests.h"

// The messages of a session the user marked unread, asked of the message server through the web service:
// its stanzas are wrapped in the history envelope and fed to the XMPP client, so they are stored as history
// and the UI hears once a session's last message is in.

namespace ns_kelu_messager {

namespace {

class XMS_QueryMarkUnreadMessages : public QV_webservice::XMS_QueryMessages {
 public:
  explicit XMS_QueryMarkUnreadMessages(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

// The reply handler; it owns the request from here on.
int OnMarkUnreadMessagesReply(CKeluMessenger* messenger, QV_webservice::BaseRequest* done) {
  std::unique_ptr<XMS_QueryMarkUnreadMessages> request(static_cast<XMS_QueryMarkUnreadMessages*>(done));
  if (!request) return 0;
  CHistoryRequestTracker* tracker = messenger->HistoryTracker();
  if (request->reply.empty()) {
    IKeluMessengerUISink* ui = tracker ? tracker->UISink() : nullptr;
    if (ui) ui->OnMarkUnreadQueryDone(request->requestId, request->resultCode, request->session, {});
    return 1;
  }
  // Without a tracker nothing could tell when a session is in: the stanzas are dropped.
  if (!tracker) return 1;
  const Hux::CStringA requestId(Hux::ToUtf8String(request->requestId).c_str());
  for (const auto& [session, stanzas] : request->reply) {
    for (size_t i = 0; i < stanzas.size(); ++i) {
      XMSMessageParam_s param;
      param.kind = kHistoryRequestMarkUnread;
      param.requestId = requestId;
      param.option = 0;
      param.stanza = stanzas[i];
      param.session = session;
      param.last = i + 1 == stanzas.size() ? 1 : 0;
      messenger->GetXmppWrapper()->FeedHistoryStanza(tracker->DecorateStanza(param));
    }
  }
  return 1;
}

}  // namespace

int CKeluMessenger::QueryMarkUnreadMessages(const Hux::CStringW& sessionId, int64_t valueLow, int64_t valueHigh,
                                            int64_t value2, int64_t value3, Hux::CStringW& outRequestId) {
  if (sessionId.IsEmpty()) return 0;
  QV_webservice::IWebServiceIface9* service = GetWebRequestService();
  if (!service) return 0;
  auto request = std::make_unique<XMS_QueryMarkUnreadMessages>(QV_webservice::HandleCallback::FromFunction(
      [this](QV_webservice::BaseRequest* done) { return OnMarkUnreadMessagesReply(this, done); }));
  request->session = sessionId;
  request->value1 =
      static_cast<int64_t>((static_cast<uint64_t>(valueHigh) << 32) | (static_cast<uint64_t>(valueLow) & 0xFFFFFFFFu));
  request->value2 = static_cast<int32_t>(value2);
  request->value3 = static_cast<int32_t>(value3);
  if (!service->SubmitRequest(request.get())) return 0;
  outRequestId = request->requestId;
  request.release();  // the web service's until its reply
  return 1;
}

}  // namespace ns_kelu_messager
