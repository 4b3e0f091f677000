#pragma once
// The history requests whose stanzas the messenger fed to the XMPP client: which message ids were fed for
// which session of each request, so that when a session's last message has come back the UI hears that the
// session's history is in. Main thread only.

#include <cstdint>
#include <map>
#include <memory>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluMessageContainer;
class IKeluMessengerUISink;

// Request kinds.
constexpr int32_t kHistoryRequestQuery = 1;
constexpr int32_t kHistoryRequestMarkUnread = 3;

// One fed stanza; the first three fields are the request header.
struct XMSMessageParam_s {
  int32_t kind = 0;
  Hux::CStringA requestId;  // UTF-8
  int64_t option = 0;
  Hux::CStringA stanza;
  Hux::CStringW session;
  int32_t last = 0;
};

struct HistoryRequestHeader {
  int32_t kind = 0;
  Hux::CStringA requestId;
  int64_t option = 0;
};

// Appends the envelope "bp" (msg id/last, req id/type/option) to the stanza's root; empty text when the
// stanza has no root element.
class HistoryMessageDecorator {
 public:
  explicit HistoryMessageDecorator(const XMSMessageParam_s& param) : param_(param) {}
  virtual ~HistoryMessageDecorator() = default;
  virtual void Decorate();
  virtual Hux::CStringA GetResult() const { return result_; }

 private:
  XMSMessageParam_s param_;
  Hux::CStringA result_;
};

class CHistoryRequestTracker {
 public:
  struct Entry {
    int32_t last = 0;
    Hux::CStringW messageId;
  };
  // Session id to message id to entry.
  using Sessions = std::map<Hux::CStringW, std::map<Hux::CStringW, Entry>>;

  // The decorated text of the stanza, recorded as pending.
  Hux::CStringA DecorateStanza(const XMSMessageParam_s& param);
  void RecordEntry(const XMSMessageParam_s& param);
  // A fed message came back, stored or skipped.
  void OnMessage(const Hux::CStringW& messageId, const HistoryRequestHeader& header);
  void OnSkipped(const Hux::CStringW& messageId, const HistoryRequestHeader& header) { OnMessage(messageId, header); }
  void CompleteRequest(const HistoryRequestHeader& header, const Hux::CStringW& sessionId);

  void SetContainers(IKeluMessageContainer* messages) { messages_ = messages; }
  void SetUISink(IKeluMessengerUISink* ui) { ui_ = ui; }
  // Forgets every pending request.
  void Clear() { pending_.clear(); }

  IKeluMessageContainer* Messages() const { return messages_; }
  IKeluMessengerUISink* UISink() const { return ui_; }
  const std::map<Hux::CStringA, Sessions>& Pending() const { return pending_; }

 private:
  std::map<Hux::CStringA, Sessions> pending_;
  std::map<Hux::CStringA, HistoryRequestHeader> headers_;
  IKeluMessengerUISink* ui_ = nullptr;
  IKeluMessageContainer* messages_ = nullptr;
};

}  // namespace ns_kelu_messager
