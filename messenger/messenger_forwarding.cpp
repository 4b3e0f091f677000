// Operations that pass their arguments on: server answers about the session marks go to the store, presence
// query answers to the buddies, and the UI's host calls to the host's web service and its call interface.

#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

// ---- session marks from the server

int32_t CKeluMessenger::OnSessionMarksFetched(int32_t, int32_t, const std::vector<Hux::CStringW>& sessionIds) {
  const std::vector<Hux::CStringW> marks = sessionIds;
  data_.OnSessionMarksFetched(0, marks);
  if (ui_) ui_->OnSessionMarksFetched();
  return 0;
}

// The server took pushed marks: the store confirms the pending changes the answer names.
int32_t CKeluMessenger::OnSessionMarksChanged(const std::vector<Hux::CStringW>& answeredAdds,
                                              const std::vector<Hux::CStringW>& answeredRemovals) {
  std::vector<Hux::CStringW> added;
  std::vector<Hux::CStringW> removed;
  data_.OnSessionMarksChanged(0, answeredAdds, answeredRemovals, added, removed);
  if (!ui_) return 0;
  if (!added.empty()) ui_->OnSessionMarksChanged(added);
  if (!removed.empty()) ui_->OnSessionMarksChangedEx(removed);
  return 0;
}

int32_t CKeluMessenger::OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord& record) {
  if (record.sessionIds.empty()) return 0;
  SessionMarkChange change;
  change.ids = record.sessionIds;
  change.remove = record.removal;
  std::vector<Hux::CStringW> added;
  std::vector<Hux::CStringW> removed;
  data_.OnSessionMarkRecord(change, added, removed);
  if (!ui_) return 0;
  if (record.removal && !removed.empty()) ui_->OnSessionMarksChangedEx(removed);
  if (!record.removal && !added.empty()) ui_->OnSessionMarksChanged(added);
  return 0;
}

// ---- presence queries

void CKeluMessenger::TrackPresenceQuery(const Hux::CStringW& requestId, const TextList& jids) {
  if (!requestId.IsEmpty()) presenceQueries_[requestId] = jids;
}

// The answer to a presence query: a queried jid the answer does not carry has no presence now.
int32_t CKeluMessenger::OnBuddiesPresenceBatch2(const Hux::CStringW& requestId,
                                                const std::vector<qvx_xmpp::BuddyPresenceRecord>& batch) {
  auto query = presenceQueries_.find(requestId);
  if (query == presenceQueries_.end()) return 0;
  TextList unanswered = std::move(query->second);
  presenceQueries_.erase(query);
  std::vector<Hux::CStringW> updated;
  ApplyPresenceBatch(batch, &updated);
  for (const qvx_xmpp::BuddyPresenceRecord& record : batch) {
    auto found = std::find(unanswered.begin(), unanswered.end(), record.jid);
    if (found != unanswered.end()) unanswered.erase(found);
  }
  for (const Hux::CStringW& jid : unanswered) {
    if (auto* buddy = dynamic_cast<CKeluBuddy*>(data_.GetBuddy(jid, 1))) buddy->ClearResources();
  }
  if (ui_) ui_->OnBuddiesPresenceChangedEx(updated, unanswered);
  return 0;
}

// ---- the host's web service and call interface

QV_webservice::IWebServiceCallInterface* CKeluMessenger::HostCallInterface() {
  QV_webservice::IQVWebServiceAPI* service = host_ ? host_->GetWebServiceForMessenger() : nullptr;
  return service ? service->GetCallInterface() : nullptr;
}

int CKeluMessenger::ForwardToHostCallAPI(int32_t value, const HostCallRecord& record) {
  if (!record.IsValid()) return 0;
  QV_webservice::IWebServiceCallInterface* calls = HostCallInterface();
  if (!calls) return 0;
  const int32_t* v = record.values;
  switch (record.kind) {
    case 0:
      return calls->Call0(value, record.text, v[0], v[1], v[2]);
    case 1:
      return calls->Call1(value, record.text, v[0], v[1], v[2]);
    case 2:
      return calls->Call2(value, record.text, v[0], v[1], v[2]);
    default:
      return 0;
  }
}

int CKeluMessenger::ForwardToHostCallAPI2(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) {
  QV_webservice::IWebServiceCallInterface* calls = HostCallInterface();
  if (!calls) return 0;
  calls->Call0(value, text, a, b, c);
  return 1;
}

int CKeluMessenger::WebServiceCall65(const Hux::CStringW& text, int32_t value) {
  QV_webservice::IQVWebServiceAPI* service = host_ ? host_->GetWebServiceForMessenger() : nullptr;
  return service ? service->PassTwoValues(text, value) : 0;
}

int CKeluMessenger::WebServiceCall64(const Hux::CStringW& text, const TextList& list, int32_t value) {
  if (list.empty()) return 0;
  QV_webservice::IQVWebServiceAPI* service = host_ ? host_->GetWebServiceForMessenger() : nullptr;
  return service ? service->PassListValues(text, list, value) : 0;
}

// The application's word on the messenger session: a set flag means the policy does not allow.
void CKeluMessenger::ReportSessionPolicy(const Hux::CStringW& sessionText, int flag) {
  if (sessionText.IsEmpty()) return;
  if (QV_webservice::IWebServiceCallInterface* calls = HostCallInterface())
    calls->SetSessionPolicyAllowed(flag ? 0 : 1);
}

}  // namespace ns_kelu_messager
