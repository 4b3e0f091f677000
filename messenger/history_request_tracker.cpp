/*
 * Tags the stanzas of a history request with an envelope naming that request, and remembers which
 * message ids were fed for each session. When the id whose entry carries the last mark comes back,
 * the UI gets every id recorded for that session. A stanza has to go through DecorateStanza before
 * its id can come back through OnMessage, because an id that was not recorded is ignored.
 */
#include "messenger/history_request_tracker.h"

#include <tinyxml.h>

#include <set>
#include <string>
#include <vector>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger_ui_sink.h"
#include "qvx_xmpp/stanza_codec.h"

namespace ns_kelu_messager {

namespace {

constexpr int32_t kHistoryQuerySuccess = 100000200;

// The root's "id"; false when the stanza has no root element (or is past the stanza bounds).
bool ParseRoot(const Hux::CStringA& stanza, TiXmlDocument* doc) {
  // The raw text is checked against the bounds first, so a stanza beyond them never reaches the
  // XML parser.
  if (qvx_xmpp::StanzaCodec::CheckBounds(stanza.view()) != qvx_xmpp::StanzaError::kNone) return false;
  doc->Parse(stanza.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !doc->Error() && doc->RootElement() != nullptr;
}

// Needs a document that passed ParseRoot, since the root is used unchecked. A missing id gives an
// empty text, which RecordEntry does not track.
std::string RootId(const TiXmlDocument& doc) {
  const char* id = doc.RootElement()->Attribute("id");
  return id ? std::string(id) : std::string();
}

}  // namespace

void HistoryMessageDecorator::Decorate() {
  result_ = Hux::CStringA();
  TiXmlDocument doc;
  if (!ParseRoot(param_.stanza, &doc)) return;
  TiXmlElement* root = doc.RootElement();
  TiXmlElement bp("bp");
  TiXmlElement msg("msg");
  msg.SetAttribute("id", RootId(doc));
  msg.SetAttribute("last", param_.last ? "true" : "false");
  // TinyXML inserts a copy, so the attributes of an element must be set before it is inserted.
  bp.InsertEndChild(msg);
  TiXmlElement req("req");
  req.SetAttribute("id", std::string(param_.requestId.c_str()));
  req.SetAttribute("type", Hux::IntToString(param_.kind).c_str());
  req.SetAttribute("option", Hux::Int64ToString(param_.option).c_str());
  bp.InsertEndChild(req);
  root->InsertEndChild(bp);
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  doc.Accept(&printer);
  result_ = Hux::CStringA(printer.CStr());
}

Hux::CStringA CHistoryRequestTracker::DecorateStanza(const XMSMessageParam_s& param) {
  HistoryMessageDecorator decorator(param);
  decorator.Decorate();
  Hux::CStringA text = decorator.GetResult();
  RecordEntry(param);
  return text;
}

void CHistoryRequestTracker::RecordEntry(const XMSMessageParam_s& param) {
  TiXmlDocument doc;
  if (!ParseRoot(param.stanza, &doc)) return;
  const std::string id = RootId(doc);
  if (id.empty()) return;
  const Hux::CStringW messageId = Hux::FromUtf8(id);
  // An id fed twice for the same session keeps its first entry, including that entry's last mark.
  pending_[param.requestId][param.session].try_emplace(messageId, Entry{param.last, messageId});
  headers_[param.requestId] = HistoryRequestHeader{param.kind, param.requestId, param.option};
}

void CHistoryRequestTracker::OnMessage(const Hux::CStringW& messageId, const HistoryRequestHeader& header) {
  if (messageId.IsEmpty() || header.requestId.IsEmpty()) return;
  auto request = pending_.find(header.requestId);
  if (request == pending_.end()) return;
  for (const auto& [sessionId, entries] : request->second) {
    auto entry = entries.find(messageId);
    // Completion hangs on the message marked last alone; the others are not counted as they
    // return.
    if (entry == entries.end() || !entry->second.last) continue;
    // CompleteRequest may erase the request: work on copies.
    const HistoryRequestHeader stored = headers_[header.requestId];
    const Hux::CStringW session = sessionId;
    CompleteRequest(stored, session);
    return;
  }
}

void CHistoryRequestTracker::CompleteRequest(const HistoryRequestHeader& header, const Hux::CStringW& sessionId) {
  if (!ui_ || sessionId.IsEmpty() || header.requestId.IsEmpty()) return;
  if (header.kind != kHistoryRequestQuery && header.kind != kHistoryRequestMarkUnread) return;
  auto request = pending_.find(header.requestId);
  std::vector<Hux::CStringW> ids;
  if (request != pending_.end()) {
    auto session = request->second.find(sessionId);
    if (session != request->second.end()) {
      // The ids come out in map key order, not in the order they were fed. An unknown request or
      // session leaves the list empty, and the UI is still told.
      for (const auto& [id, entry] : session->second) ids.push_back(id);
    }
  }
  const Hux::CStringW requestId = Hux::FromUtf8(header.requestId.view());
  if (header.kind == kHistoryRequestQuery) {
    ui_->OnHistoryQueryDone(kHistoryQuerySuccess, requestId, sessionId,
                            std::set<Hux::CStringW>(ids.begin(), ids.end()));
  } else {
    ui_->OnMarkUnreadQueryDone(requestId, 0, sessionId, ids);
  }
  // A request of several sessions stays pending after each of them completes.
  if (request != pending_.end() && request->second.size() == 1) pending_.erase(request);
}

}  // namespace ns_kelu_messager
