// Subscription (add-contact) requests: creation, field updates, deletion and the handled mark.

#include <algorithm>

#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

namespace {

// A request without a jid has no row.
bool RequestToRow(const CKeluSubsrcibeRequest& request, SubscribeRequestRow& row) {
  if (request.GetJid().IsEmpty()) return false;
  row.row_id = request.GetRowId();
  row.jid = request.GetJid();
  row.message = request.GetMessage();
  row.value_a = request.GetValueA();
  row.time = request.GetTime();
  row.kind = request.GetKind();
  row.state = request.GetState();
  return true;
}

}  // namespace

CKeluSubsrcibeRequest* CKeluMessengerData::AddSubscribeRequest(int kind, const Hux::CStringW& jid,
                                                               const Hux::CStringW& message, Hux::Time time, int valueA,
                                                               int state) {
  auto request = std::make_unique<CKeluSubsrcibeRequest>();
  request->SetKind(kind);
  request->SetJid(jid);
  request->SetMessage(message);
  request->SetTime(time);
  request->SetValueA(valueA);
  request->SetState(state);
  CKeluSubsrcibeRequest* raw = request.get();
  SubscribeRequestRow row;
  if (db_ && RequestToRow(*raw, row)) {
    int rowId = db_->AddSubscribeRequest(row);
    if (rowId == -1) {
      // Not stored: keeping it would show a request that is gone after the next start.
      Hux::LogError("msgstore", "subscription request not stored");
      unlistedRequests_.push_back(std::move(request));
      return raw;
    }
    raw->SetRowId(rowId);
    requests_.push_back(std::move(request));
    SortSubscribeRequests();
    return raw;
  }
  // Without a database the request is handed out but not listed; the store still owns it.
  unlistedRequests_.push_back(std::move(request));
  return raw;
}

int CKeluMessengerData::UpdateSubscribeRequestFields(CKeluSubsrcibeRequest* request, const Hux::CStringW& jid,
                                                     const Hux::CStringW& message, Hux::Time time, int valueA,
                                                     int state) {
  if (!request || request->GetJid() != jid) return 0;
  if (request->GetMessage() == message && request->GetValueA() == valueA) return 1;
  request->SetJid(jid);
  request->SetTime(time);
  request->SetMessage(message);
  request->SetValueA(valueA);
  request->SetState(state);
  SubscribeRequestRow row;
  if (db_ && RequestToRow(*request, row)) db_->UpdateSubscribeRequest(row);
  SortSubscribeRequests();
  return 1;
}

int CKeluMessengerData::DeleteSubscribeRequest(int32_t rowId) {
  if (rowId == -1) return 0;
  auto it = std::find_if(requests_.begin(), requests_.end(), [rowId](const auto& r) { return r->GetRowId() == rowId; });
  if (it != requests_.end()) {
    // Holders may still point at it: kept alive until the reset.
    unlistedRequests_.push_back(std::move(*it));
    requests_.erase(it);
  }
  return db_ ? db_->DeleteSubscribeRequest(rowId) : 0;
}

int CKeluMessengerData::MarkAllSubscribeRequestsHandled() {
  for (const auto& request : requests_) request->MarkHandled();
  return db_ ? db_->MarkAllSubscribeRequestsHandled() : 0;
}

int CKeluMessengerData::GetLatestSubscriptionRequestTime(Hux::Time& out) const {
  if (requests_.empty() || !requests_.front()) {
    out = Hux::Time();
    return 0;
  }
  out = requests_.front()->GetTime();
  return 1;
}

}  // namespace ns_kelu_messager
