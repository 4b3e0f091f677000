/*
 * Sends meeting invitations as calls, through the notification manager, and as e-mails, through
 * the web service. The two entry points that can take contacts and e-mails together first reduce
 * the contacts to jid and name, then share SendInvitationsFromMeeting. A batch tries its invitees
 * one by one, and a failed send does not stop the next. Each result goes with its reason into one
 * document, which is handed to the meeting process at the end, so the return code tells only
 * whether the batch was handed over, not who was reached.
 */
#include "meetings/invitation_record.h"
#include "app/pt_app.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/kelu_buddy.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/invitation_info_writer.h"
#include "scheduling/notification_mgr.h"
#include "signin/account_manager.h"

namespace {

// Option word of every invitation sent from a running meeting.
constexpr int64_t kInvitationOptionWord = 6;
// Failure reasons of an e-mail invitation.
constexpr int kReasonFailed = 1;
constexpr int kReasonNoAccount = 3;

// Sends one call invitation and notes its result under the name in the result document.
int SendAndRecord(CQVPTApp& app, InvitationRecord& record, const Hux::CStringW& name,
                  FNAppXML::CFNXML_InvittionInfo_Writer& document) {
  // Starts at 0 so that the document gets a defined reason even when the send sets none.
  int reason = 0;
  int result = app.SendCallInvitation(record, reason);
  document.AddFBIMBuddy(Hux::ToUtf8(name), result, reason);
  return result;
}

// The meeting process learns the outcome when the document prints.
void SendDocument(CQVXConfInstanceMgr& manager, const FNAppXML::CFNXML_InvittionInfo_Writer& document) {
  Hux::CStringA xml;
  if (document.ToString(xml)) manager.SendInvitationSent(xml);
}

}  // namespace

// Only narrows the manager's answer to 1 or 0; outReason is passed through and not set here.
int CQVPTApp::SendCallInvitation(InvitationRecord& record, int& outReason) {
  return notificationMgr_->SendInvitation(record, outReason, accountManager_->GetShortName()) ? 1 : 0;
}

// Takes address text that is already joined and does not ask for the data helper, so it can
// succeed where SendEmailInvitations is turned down for lack of one.
int CQVPTApp::SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails, int& outReason) {
  return SendEmailInvitationText(meetingId, emails, outReason, false);
}

// Joins the addresses with semicolons, so "a" and "b" become "a;b". The text is built before any
// check, which lets the caller record it even when the send fails.
int CQVPTApp::SendEmailInvitations(const StringList& emails, const Hux::CStringW& meetingId, Hux::CStringW& outListText,
                                   int& outReason) {
  outListText.Empty();
  for (size_t i = 0; i < emails.size(); ++i) {
    if (i > 0) outListText += u';';
    outListText += emails[i];
  }
  if (emails.empty()) {
    outReason = kReasonFailed;
    return 0;
  }
  return SendEmailInvitationText(meetingId, outListText, outReason, true);
}

// Returns 1 and leaves outReason alone, or returns 0 and sets it, so callers give it a start
// value. Missing input is tested before the account: an empty meeting id gives reason 1 even when
// there is no usable account, which alone would give 3.
int CQVPTApp::SendEmailInvitationText(const Hux::CStringW& meetingId, const Hux::CStringW& listText, int& outReason,
                                      bool needDataHelper) {
  if ((needDataHelper && !GetPTDataHelper()) || listText.IsEmpty() || meetingId.IsEmpty() || !webService_) {
    outReason = kReasonFailed;
    return 0;
  }
  if (!HasUsableAccount()) {
    outReason = kReasonNoAccount;
    return 0;
  }
  if (webService_->SendEmailInvitation(meetingId, accountManager_->GetShortName(), listText, Hux::CStringW())) return 1;
  outReason = kReasonFailed;
  return 0;
}

// requested is the number of contacts the caller was given; it can be larger than invitees.size()
// when some could not be resolved.
int CQVPTApp::SendInvitationsFromMeeting(const std::vector<Invitation>& invitees, const StringList& emails,
                                         const Hux::CStringW& meetingId, int64_t meetingNumber,
                                         const Hux::CStringW& inviter, const Hux::CStringW& password, size_t requested,
                                         bool countSentCalls) {
  if (!webService_) return kMeetingBadInput;
  // A number of 0 stands for the active meeting. It has to be replaced before the password lookup,
  // which takes the number.
  if (meetingNumber == 0) meetingNumber = confInstanceMgr_->GetActiveMeetingNumber();
  Hux::CStringW pwd = password.IsEmpty() ? confInstanceMgr_->GetConfPassword(meetingId, meetingNumber) : password;
  // These defaults go into the records when there is no active meeting item; that does not stop
  // the batch here.
  int64_t itemValue = 0;
  Hux::CStringW joinUrl;
  if (MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem()) {
    itemValue = item->GetValue97();
    joinUrl = item->GetJoinUrl();
  }
  // Counts what was asked for, not what can be sent: 3 jids, one of them unknown, and 2 addresses
  // add 5 although only 2 calls go out. The call comes before the state test, so it also happens
  // for a batch that is then turned down.
  int single = confInstanceMgr_->AddToStartCounter(meetingId, static_cast<int>(requested + emails.size()));
  if (confInstanceMgr_->GetConfBusyState() != CQVXConfInstanceMgr::kStateInMeeting) return kMeetingLeaveFailed;

  FNAppXML::CFNXML_InvittionInfo_Writer document;
  for (const Invitation& invitee : invitees) {
    // Each invitee gets a fresh record, because the send takes it by non-const reference and may
    // change it.
    InvitationRecord record(invitee.jid, inviter, single);
    record.SetMeetingFields(meetingNumber, meetingId, kInvitationOptionWord, pwd, itemValue, joinUrl);
    int result = SendAndRecord(*this, record, invitee.name, document);
    // The first number of the pair counts sent calls, the second received ones (see
    // OnCallInvitation). Failed sends are left out.
    if (result && countSentCalls && metricsCollector_) metricsCollector_->AddCallCounts(CallCountPair{1, 0});
  }
  if (!emails.empty()) {
    int reason = 0;
    Hux::CStringW listText;
    // The e-mail path fails on an empty meeting id, so the active one is filled in. The call
    // records above keep the id as given.
    int result = SendEmailInvitations(emails, meetingId.IsEmpty() ? confInstanceMgr_->GetActiveMeetingId() : meetingId,
                                      listText, reason);
    // All addresses went out in one request, so they share one entry with one result.
    document.AddEmailBuddy(Hux::ToUtf8(listText), result, reason);
  }
  SendDocument(*confInstanceMgr_, document);
  return kMeetingHandedOver;
}

// Works for the active meeting alone: id, number, password and join URL come from it, not from the
// caller. The jids are used as they are, without a buddy lookup, and each also serves as the name
// in the document.
int CQVPTApp::SendInvitationToBuddies(const StringList& jids, const Hux::CStringW& inviter) {
  if (!webService_) return kMeetingBadInput;
  if (jids.empty()) return kMeetingLeaveFailed;
  MeetingItem* item = GetActiveMeetingItem();
  if (!item) return kMeetingBadInput;
  int64_t meetingNumber = GetActiveMeetingNumber();
  Hux::CStringW password = confInstanceMgr_->GetConfPassword(Hux::CStringW(), meetingNumber);
  Hux::CStringW meetingId = confInstanceMgr_->GetActiveMeetingId();
  int64_t itemValue = item->GetValue97();
  Hux::CStringW joinUrl = item->GetJoinUrl();
  int single = confInstanceMgr_->AddToStartCounter(meetingId, static_cast<int>(jids.size()));
  if (GetMeetingState() != CQVXConfInstanceMgr::kStateInMeeting) return kMeetingLeaveFailed;

  FNAppXML::CFNXML_InvittionInfo_Writer document;
  for (const Hux::CStringW& jid : jids) {
    InvitationRecord record(Hux::CStringW(), inviter, single);
    record.SetMeetingFields(meetingNumber, meetingId, kInvitationOptionWord, password, itemValue, joinUrl);
    // The jid travels in secondCallee here; the constructor argument that holds it in
    // SendInvitationsFromMeeting stays empty.
    record.secondCallee = jid;
    SendAndRecord(*this, record, jid, document);
  }
  SendDocument(*confInstanceMgr_, document);
  return kMeetingHandedOver;
}

int CQVPTApp::SendMeetingInvitationByIM(const StringList& jids, const StringList& emails,
                                        const Hux::CStringW& meetingId, int64_t meetingNumber,
                                        const Hux::CStringW& inviter, const Hux::CStringW& password) {
  if (!webService_ || (jids.empty() && emails.empty())) return kMeetingBadInput;
  std::vector<Invitation> invitees;
  CQVPTDataHelper* helper = GetPTDataHelper();
  for (const Hux::CStringW& jid : jids) {
    // The messenger's buddies come first and the data helper is asked only when they have no
    // match. A jid unknown to both gets no call but is still part of the requested count.
    if (ns_kelu_messager::IKeluBuddy* buddy = FindMessengerBuddy(jid)) {
      invitees.push_back({buddy->GetJid(), buddy->GetDisplayName()});
    } else if (IQVXBuddyItem* item = helper ? helper->FindBuddy(jid, Hux::CStringW()) : nullptr) {
      invitees.push_back({item->GetJid(), item->GetDisplayName()});
    }
  }
  return SendInvitationsFromMeeting(invitees, emails, meetingId, meetingNumber, inviter, password, jids.size(), true);
}

int CQVPTApp::SendMeetingInvitationToContacts(const BuddyList& buddies, const StringList& emails,
                                              const Hux::CStringW& meetingId, int64_t meetingNumber,
                                              const Hux::CStringW& inviter, const Hux::CStringW& password) {
  if (!webService_ || (buddies.empty() && emails.empty())) return kMeetingBadInput;
  std::vector<Invitation> invitees;
  // Null entries get no call, yet buddies.size() below still counts them.
  for (IQVXBuddyItem* buddy : buddies)
    if (buddy) invitees.push_back({buddy->GetJid(), buddy->GetDisplayName()});
  return SendInvitationsFromMeeting(invitees, emails, meetingId, meetingNumber, inviter, password, buddies.size(),
                                    false);
}
