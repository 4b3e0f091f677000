// Friend requests through presence subscriptions: what the chat server reports, the user's answers, and the
// notices that keep the user's other devices in step (each sent to the user's own jid).

#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_helpers.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/subscribe_request.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

int CKeluMessenger::RequestSubscription(const Hux::CStringW& jid) { return xmpp_.RequestSubscription(jid) ? 1 : 0; }

// A request is identified by kind and jid together, so one contact can have a sent and a received
// request side by side. Returns null if there is no match.
CKeluSubsrcibeRequest* CKeluMessenger::FindSubscribeRequest(const Hux::CStringW& jid, int kind) {
  for (int i = 0; i < data_.GetRequestCount(); ++i) {
    CKeluSubsrcibeRequest* request = data_.GetRequestAt(i);
    if (request && request->GetKind() == kind && request->GetJid() == jid) return request;
  }
  return nullptr;
}

// Updating a match instead of adding keeps repeated events from piling up rows for the same kind
// and jid. The time is set to now on both paths. `existed` is written before the early return, so
// the caller can read it even for an empty jid.
int CKeluMessenger::AddOrUpdateSubscribeRequest(int kind, const Hux::CStringW& jid, const Hux::CStringW& text,
                                                int answer, int* existed) {
  if (existed) *existed = 0;
  if (jid.IsEmpty()) return 0;
  const Hux::Time now = Hux::Time::Now();
  if (CKeluSubsrcibeRequest* request = FindSubscribeRequest(jid, kind)) {
    if (existed) *existed = 1;
    return data_.UpdateSubscribeRequestFields(request, jid, text, now, answer, 0);
  }
  return data_.AddSubscribeRequest(kind, jid, text, now, answer, 0) ? 1 : 0;
}

// Never adds a row: without a stored request of this kind it returns 0. Use
// AddOrUpdateSubscribeRequest where the request may not be known yet.
int CKeluMessenger::UpdateSubscribeRequest(int kind, const Hux::CStringW& jid, int answer) {
  CKeluSubsrcibeRequest* request = jid.IsEmpty() ? nullptr : FindSubscribeRequest(jid, kind);
  if (!request) return 0;
  return data_.UpdateSubscribeRequestFields(request, jid, Hux::CStringW(), Hux::Time::Now(), answer, 0);
}

// Needs the user's own jid and a login. Otherwise the notice is dropped, not queued, and the
// callers in this file do not check the result.
int CKeluMessenger::SendSubscriptionNoticeToSelf(int code, const Hux::CStringW& jid) {
  const Hux::CStringW me = GetMyJID();
  if (me.IsEmpty() || !xmpp_.IsLoggedIn()) return 0;
  qvx_xmpp::SubscriptionNotifyParam notice;
  notice.code = code;
  notice.jid = jid;
  return xmpp_.SendSubscriptionNotify(me, notice, &data_) ? 1 : 0;
}

// A request from the user's own jid is ignored. A repeated request refreshes the stored row and
// the contact's data, but raises no second UI event and no second notice.
int32_t CKeluMessenger::OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) {
  if (jid.IsEmpty() || jid == GetMyJID()) return 0;
  int listed = 0;
  newFriends_.AddOrUpdateRequest(jid, message, &listed);
  int existed = 0;
  AddOrUpdateSubscribeRequest(kKindReceived, jid, message, kAnswerOpen, &existed);
  // A known buddy gets a profile refresh if it is stale; an unknown one is reported with a name
  // taken from the request's message.
  if (GetBuddyWithJID(jid, 0, 1)) {
    RefreshBuddyVCardIfStale(jid, 0);
  } else {
    OnUnknownBuddySeen(Hux::CStringW(), jid, ScreenNameOf(message), Hux::CStringW(), 1);
  }
  if (existed) return 0;
  if (ui_) {
    SetAccountValue(0);
    ui_->OnSubscriptionRequest(jid, message);
  }
  SendSubscriptionNoticeToSelf(kNoticeRequestReceived, jid);
  return 0;
}

// Serves both OnSubscriptionAccepted and OnBuddySubscribed. If the server reports both for one
// jid, the second finds the row already there and updates it, while the UI event and the notice go
// out again. An acceptance without a stored sent request adds one.
int CKeluMessenger::ApplyPeerAccepted(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  newFriends_.RemoveRequest(jid);
  AddOrUpdateSubscribeRequest(kKindSent, jid, Hux::CStringW(), kAnswerAccepted, nullptr);
  SetAccountValue(0);
  if (ui_) ui_->OnSubscriptionAccepted(jid);
  SendSubscriptionNoticeToSelf(kNoticePeerAccepted, jid);
  return 0;
}

// Rejection and unsubscription end here alike. The contact is dropped from the friends before the
// UI is told, so a UI that reads the lists in its handler sees the new state.
int CKeluMessenger::ApplyPeerRemoved(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  newFriends_.RemoveRequest(jid);
  AddOrUpdateSubscribeRequest(kKindSent, jid, Hux::CStringW(), kAnswerDeclined, nullptr);
  DropFromFriends(jid);
  SetAccountValue(0);
  if (ui_) ui_->OnSubscriptionRemoved(jid);
  SendSubscriptionNoticeToSelf(kNoticePeerRemoved, jid);
  return 0;
}

int32_t CKeluMessenger::OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW&) {
  return ApplyPeerAccepted(jid);
}
int32_t CKeluMessenger::OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW&) {
  return ApplyPeerAccepted(jid);
}
int32_t CKeluMessenger::OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW&) {
  return ApplyPeerRemoved(jid);
}
int32_t CKeluMessenger::OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW&, int32_t) {
  return ApplyPeerRemoved(jid);
}

// The server is answered first. If that fails, the stored request and the new-friends entry stay
// open, and the user can answer again.
int CKeluMessenger::RespondToFriendRequest(const Hux::CStringW& jid, int accept) {
  if (jid.IsEmpty() || !xmpp_.AnswerSubscription(jid, accept)) return 0;
  UpdateSubscribeRequest(kKindReceived, jid, accept ? kAnswerAccepted : kAnswerDeclined);
  newFriends_.RemoveRequest(jid);
  SendSubscriptionNoticeToSelf(accept ? kNoticeUserAccepted : kNoticeUserDeclined, jid);
  return 1;
}

// Applies a notice from another of the user's devices. It works on the store directly rather than
// through ApplyPeerAccepted or ApplyPeerRemoved, which would send the notice out again. Kinds that
// return 0 skip OnSubscriptionNotice at the end; unknown kinds return 1 and change nothing.
int CKeluMessenger::ProcessSubscriptionNotice(int kind, const Hux::CStringW& jid) {
  switch (kind) {
    case kNoticeRequestSent:
      if (jid.IsEmpty()) return 1;
      AddOrUpdateSubscribeRequest(kKindSent, jid, Hux::CStringW(), kAnswerOpen, nullptr);
      break;
    case kNoticeRequestReceived:
      return 0;
    // Updates a sent request if there is one but adds none, unlike ApplyPeerAccepted.
    case kNoticePeerAccepted:
      UpdateSubscribeRequest(kKindSent, jid, kAnswerAccepted);
      SetAccountValue(0);
      if (ui_) ui_->OnSubscriptionAccepted(jid);
      return 0;
    case kNoticePeerRemoved:
      UpdateSubscribeRequest(kKindSent, jid, kAnswerDeclined);
      DropFromFriends(jid);
      SetAccountValue(0);
      if (ui_) ui_->OnSubscriptionRemoved(jid);
      return 0;
    case kNoticeAllSeen:
      data_.MarkAllSubscribeRequestsHandled();
      break;
    case kNoticeUserAccepted:
    case kNoticeUserDeclined:
      UpdateSubscribeRequest(kKindReceived, jid, kind == kNoticeUserAccepted ? kAnswerAccepted : kAnswerDeclined);
      break;
    default:
      return 1;
  }
  // Reached by the cases that break: request sent, all seen, and the user's own accept or decline.
  if (ui_) ui_->OnSubscriptionNotice(kind, jid);
  return 1;
}

// The contact is recorded as a sent request that is still open. The notice makes the other devices
// add the same row in ProcessSubscriptionNotice.
void CKeluMessenger::AcceptAsFriend(const Hux::CStringW& jid, const Hux::CStringW& name) {
  AddBuddyAsFriend(jid, Hux::CStringW(), Hux::CStringW(), name, Hux::CStringW(), 1);
  AddOrUpdateSubscribeRequest(kKindSent, jid, Hux::CStringW(), kAnswerOpen, nullptr);
  SendSubscriptionNoticeToSelf(kNoticeRequestSent, jid);
}

int CKeluMessenger::ResolveBuddyEmailViaHost(const Hux::CStringW& email) {
  QV_webservice::IQVWebServiceAPI* service = host_ ? host_->GetWebServiceForMessenger() : nullptr;
  if (!service) return 0;
  Hux::CStringW requestId;
  const int result = service->ResolveContact(email, requestId);
  // Keeps the email until OnResolveBuddyReply brings the answer, which carries just the request
  // id. Without an id no reply could be matched, so nothing is kept.
  if (!requestId.IsEmpty()) emailResolutions_[requestId] = email;
  return result;
}

// Only an answer to a look-up this messenger started is taken.
void CKeluMessenger::OnResolveBuddyReply(const Hux::CStringW& requestId, int result, const Hux::CStringW& jid) {
  auto found = emailResolutions_.find(requestId);
  if (found == emailResolutions_.end()) return;
  // The email is copied before the erase, which destroys the entry. With the entry gone, a second
  // reply for the same id is ignored.
  const Hux::CStringW email = found->second;
  emailResolutions_.erase(found);
  if (ui_) ui_->OnBuddyStateFromApp(email, result);
  if (!jid.IsEmpty() && result == 0) AddBuddyToGroup(jid, 0, Hux::CStringW());
}

}  // namespace ns_kelu_messager
