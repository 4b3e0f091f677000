/*
 * Starts, joins, shares and leaves meetings, and answers questions about the running one. Starts
 * with invitees fill a MeetingStartRequest and pass it to the conference instance manager, which
 * owns it once StartConf succeeds. Invitations and scheduled meetings go another way: a
 * MeetingItem made by the web service is launched through LaunchConfWithParams. Invitees are
 * resolved through the messenger or through the older data helper, or passed on as plain jids.
 * Some methods return kMeeting codes and others plain 0 or 1, so a result must be read by the rule
 * of its own method.
 */
#include <memory>

#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "hux/file.h"
#include "hux/number.h"
#include "hux/vcard_file.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "messenger/kelu_buddy.h"
#include "messenger/messenger.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/invitation_notify_record.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// With this login type no avatar path is built for a caller.
constexpr int kLoginTypeNone = 102;
// Bits of an invitation's option flags that reach meeting-item places 93 and 75.
constexpr int64_t kInvitationFlag93 = int64_t{1} << 15;
constexpr int64_t kInvitationFlag75 = int64_t{1} << 14;
// Option word bits every launch of a scheduled meeting carries.
constexpr int64_t kScheduledLaunchBits = 0x6;
// UI sink operation 11 kinds.
constexpr int kUIKindAnotherMeeting = 16;
constexpr int kUIKindLaunching = 15;
constexpr int kUIKindUpgradeRequired = 14;
constexpr int kConfLaunchRefusedCode = CQVXConfInstanceMgr::kLaunchPreloadRefused;
// The link builder's kind for a meeting shared over the legacy chat.
constexpr int kShareLinkKind = 4;

// The format with its first two "%s" replaced by the texts, in one pass; any other "%" stays as it is, so a
// format from outside can never read arguments that are not there.
Hux::CStringW FillTwoTexts(const Hux::CStringW& format, const Hux::CStringW& first, const Hux::CStringW& second) {
  const std::u16string& in = format.str();
  std::u16string out;
  int used = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    // The inserted texts go straight to the output and are not scanned again, so a "%s" inside a
    // name stays as text. With "A" and "L", "%s: %s 5%" becomes "A: L 5%"; the length test covers
    // a "%" at the very end.
    if (used < 2 && in[i] == u'%' && i + 1 < in.size() && in[i + 1] == u's') {
      out += (used++ == 0 ? first : second).str();
      ++i;
    } else {
      out += in[i];
    }
  }
  return Hux::CStringW(out);
}

// Phones "1" and "2" give "1;2", or "1;2;" with trailing set. An empty list gives an empty text
// either way.
Hux::CStringW JoinPhones(const IPTMeetingAPI::StringList& phones, bool trailing) {
  Hux::CStringW text;
  for (size_t i = 0; i < phones.size(); ++i) {
    if (i > 0 && !trailing) text += u';';
    text += phones[i];
    if (trailing) text += u';';
  }
  return text;
}

// A null buddy adds nobody, which lets callers pass a lookup result or a list entry without
// testing it.
void AddBuddyInvitee(MeetingStartRequest& request, const IQVXBuddyItem* buddy) {
  if (!buddy) return;
  request.AddInvitee(buddy->GetDisplayName(), buddy->GetJid(), buddy->GetAvatar(), Hux::CStringW());
}

}  // namespace

// Every result contains the bit of value 2; only kinds 0, 1 and 2 also have the bit of value 1.
// Kind 5 is kind 4 plus one more bit: 4106 = 4096 + 10. Kind 3 has no case of its own and gets 6,
// like any unknown kind.
int64_t CQVPTApp::MeetingKindToOptions(int callKind) {
  switch (callKind) {
    case 0:
      return 3;
    case 1:
      return 7;
    case 2:
      return 11;
    case 4:
      return 10;
    case 5:
      return 4106;
    case 6:
      return 2;
    default:
      return 6;
  }
}

ns_kelu_messager::IKeluBuddy* CQVPTApp::LookUpMessengerBuddy(const Hux::CStringW& jid, int excludeOwn) {
  return messenger_ ? messenger_->GetBuddyWithJID(jid, excludeOwn, 0) : nullptr;
}

// Either an enabled messenger or a ready account is enough for the lookup. It passes 1 for
// excludeOwn where IsMessengerBuddy passes 0, so the two can answer differently for the same jid.
ns_kelu_messager::IKeluBuddy* CQVPTApp::FindMessengerBuddy(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  if (!IsMessengerEnabled() && !IsMessengerAccountReady()) return nullptr;
  return LookUpMessengerBuddy(jid, 1);
}

int CQVPTApp::IsMessengerBuddy(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  if (!IsMessengerEnabled() && !IsMessengerAccountReady()) return 0;
  return LookUpMessengerBuddy(jid, 0) ? 1 : 0;
}

// An unknown buddy is left out without an error. The invitee gets the jid the caller used, not one
// read from the buddy.
void CQVPTApp::AddMessengerInvitee(MeetingStartRequest& request, ns_kelu_messager::IKeluBuddy* buddy,
                                   const Hux::CStringW& jid) {
  if (!buddy) return;
  // The large picture is preferred, and the local one is the fallback.
  Hux::CStringW avatar = buddy->GetLargeAvatarPath();
  if (avatar.IsEmpty()) avatar = buddy->GetLocalAvatarPath();
  request.AddInvitee(buddy->GetDisplayName(), jid, avatar, Hux::CStringW());
}

// The last step shared by the starts that return kMeeting codes. The manager sees only a raw
// pointer during StartConf; on success ownership passes to it, on failure the request is destroyed
// on return.
int CQVPTApp::HandOverStartRequest(std::unique_ptr<MeetingStartRequest> request, int64_t meetingNumber, int callKind) {
  int outCode = 0;
  if (confInstanceMgr_->StartConf(request.get(), outCode, MeetingKindToOptions(callKind), meetingNumber, callKind)) {
    request.release();  // the manager owns it now
    return kMeetingHandedOver;
  }
  // A required upgrade takes precedence over the code from StartConf. Of the remaining failures
  // only the refused process has a result of its own.
  if (upgradeRequired_) return kMeetingUpgradeRequired;
  return outCode == kConfLaunchRefusedCode ? kMeetingProcessRefused : kMeetingRefused;
}

// ---- Meeting state ----

int CQVPTApp::GetMeetingState() { return confInstanceMgr_->GetConfBusyState(); }

int CQVPTApp::HasConfInstanceFor(const Hux::CStringW& messengerId) {
  return confInstanceMgr_->IsParticipantInMeeting(messengerId) ? 1 : 0;
}

// The return value is 1 even if the id is empty, so callers must look at the text to learn whether
// there is a meeting.
int CQVPTApp::GetActiveMeetingId(Hux::CStringW& out) {
  out = confInstanceMgr_->GetActiveMeetingId();
  return 1;
}

int64_t CQVPTApp::GetActiveMeetingNumber() { return confInstanceMgr_->GetActiveMeetingNumber(); }

int CQVPTApp::GetActiveConfInstanceValue() { return confInstanceMgr_->GetLiveInstanceValue(); }

Hux::CStringW& CQVPTApp::CopyActiveMeetingId(Hux::CStringW& out) {
  out = confInstanceMgr_->GetActiveMeetingId();
  return out;
}

// ---- Starts with invitees ----

int CQVPTApp::StartMeetingWithJid(const Hux::CStringW& jid, const Hux::CStringW& topic, int callKind) {
  if (jid.IsEmpty()) return kMeetingBadInput;
  // The messenger is asked first; the data helper is tried only if the messenger does not know the
  // jid or may not be asked.
  if (ns_kelu_messager::IKeluBuddy* buddy = FindMessengerBuddy(jid)) {
    auto request = std::make_unique<MeetingStartRequest>();
    AddMessengerInvitee(*request, buddy, jid);
    request->SetTopic(topic);
    return HandOverStartRequest(std::move(request), 0, callKind);
  }
  CQVPTDataHelper* helper = GetPTDataHelper();
  if (!helper) return kMeetingBadInput;
  IQVXBuddyItem* buddy = helper->FindBuddy(jid, Hux::CStringW());
  if (!buddy) return kMeetingBadInput;
  return StartMeetingWithBuddy(buddy, topic, callKind);
}

int CQVPTApp::StartMeetingWithBuddy(IQVXBuddyItem* buddy, const Hux::CStringW& topic, int callKind) {
  if (!buddy) return kMeetingBadInput;
  auto request = std::make_unique<MeetingStartRequest>();
  AddBuddyInvitee(*request, buddy);
  request->SetTopic(topic);
  return HandOverStartRequest(std::move(request), 0, callKind);
}

int CQVPTApp::StartMeetingWithJidNumber(const Hux::CStringW& jid, int callKind) {
  if (jid.IsEmpty()) return kMeetingBadInput;
  CQVPTDataHelper* helper = GetPTDataHelper();
  if (!helper) return kMeetingBadInput;
  IQVXBuddyItem* buddy = helper->FindBuddy(jid, Hux::CStringW());
  if (!buddy) return kMeetingBadInput;
  return ReturnNotSupported10(reinterpret_cast<intptr_t>(buddy), callKind);
}

int CQVPTApp::StartMeetingWithBuddies(const BuddyList& buddies, const StringList& phones, const Hux::CStringW& topic,
                                      int callKind) {
  // A missing account stops the start only while GetConfManagerNull returns 0.
  if (!GetConfManagerNull() && !HasUsableAccount()) return kMeetingNoAccount;
  // When an upgrade is required no request is built. The contacts go to the relaunch instead, with
  // the phones as one text in which each number ends with ";".
  if (upgradeRequired_) {
    StringList jids;
    for (IQVXBuddyItem* b : buddies)
      if (b) jids.push_back(b->GetJid());
    return RelaunchWithContactsMeeting(jids, JoinPhones(phones, true), topic, 0) ? kMeetingHandedOver
                                                                                 : kMeetingUpgradeRequired;
  }
  auto request = std::make_unique<MeetingStartRequest>();
  for (IQVXBuddyItem* b : buddies) AddBuddyInvitee(*request, b);
  request->SetPhoneList(phones);
  request->SetTopic(topic);
  return HandOverStartRequest(std::move(request), 0, callKind);
}

int CQVPTApp::StartMeetingWithContacts(const StringList& jids, const StringList& phones, const Hux::CStringW& topic,
                                       int64_t meetingNumber, int callKind) {
  if (!GetConfManagerNull() && !HasUsableAccount()) {
    // Without an account only a start with a positive meeting number can wait. The number is
    // stored before StartOrDeferInstantMeeting is called, and the caller gets kMeetingHandedOver
    // although no request was built.
    if (meetingNumber <= 0) return kMeetingNoAccount;
    deferredStartNumber_ = meetingNumber;
    StartOrDeferInstantMeeting(3);
    return kMeetingHandedOver;
  }
  if (upgradeRequired_) {
    return RelaunchWithContactsMeeting(jids, JoinPhones(phones, true), topic, 0) ? kMeetingHandedOver
                                                                                 : kMeetingUpgradeRequired;
  }
  CQVPTDataHelper* helper = GetPTDataHelper();
  if (!helper) return kMeetingNoAccount;
  auto request = std::make_unique<MeetingStartRequest>();
  // The first jid picks the source for the whole list. If the messenger knows it, all jids are
  // looked up there, and one known only to the data helper is left out; otherwise all go through
  // the data helper.
  if (!jids.empty() && IsMessengerBuddy(jids.front())) {
    for (const Hux::CStringW& jid : jids) AddMessengerInvitee(*request, LookUpMessengerBuddy(jid, 1), jid);
  } else {
    for (const Hux::CStringW& jid : jids) AddBuddyInvitee(*request, helper->FindBuddy(jid, Hux::CStringW()));
  }
  request->SetPhoneList(phones);
  request->SetTopic(topic);
  return HandOverStartRequest(std::move(request), meetingNumber, callKind);
}

int CQVPTApp::InvitePhonesToMeeting(int callKind, const StringList& phones, const Hux::CStringW& inviteeName,
                                    const Hux::CStringW& topic) {
  if (!HasUsableAccount()) return kMeetingNoAccount;
  int64_t meetingNumber = confInstanceMgr_->GetActiveMeetingNumber();
  // The helper is not used further down; its presence is only a condition for inviting.
  if (!GetPTDataHelper()) return kMeetingNoAccount;
  auto request = std::make_unique<MeetingStartRequest>();
  // Each phone becomes an invitee of its own under the same name, without jid or avatar. The other
  // starts pass their phones as a separate list.
  for (const Hux::CStringW& phone : phones) request->AddInvitee(inviteeName, Hux::CStringW(), Hux::CStringW(), phone);
  request->SetTopic(topic);
  // Kinds 3 to 6 are left unmarked; kinds 2 and 7, for example, are marked as invitations.
  if (callKind < 3 || callKind > 6) request->SetKindInvite();
  return HandOverStartRequest(std::move(request), meetingNumber, callKind);
}

// Takes the jids as they are, without looking up a name or avatar. It returns 1 or 0 rather than a
// kMeeting code and reports failures through the user interface.
int CQVPTApp::StartMeetingWithInvitees(const StringList& jids, const StringList& phones, const Hux::CStringW& topic,
                                       int callKind) {
  auto request = std::make_unique<MeetingStartRequest>();
  for (const Hux::CStringW& jid : jids) request->AddInvitee(Hux::CStringW(), jid, Hux::CStringW(), Hux::CStringW());
  request->SetPhoneList(phones);
  request->SetTopic(topic);
  int outCode = 0;
  if (confInstanceMgr_->StartConf(request.get(), outCode, MeetingKindToOptions(callKind), 0, callKind)) {
    request.release();  // the manager owns it now
    return 1;
  }
  // Only a required upgrade and a refused process are shown, in this order of precedence. Any
  // other failure is visible to the caller just as the 0 returned.
  if (uiSink_) {
    if (upgradeRequired_)
      uiSink_->OnPTAppEventEx(kUIKindUpgradeRequired, 0, nullptr);
    else if (outCode == kConfLaunchRefusedCode)
      OnConfLaunchError(kConfLaunchRefusedCode, 0);
  }
  return 0;
}

// ---- Call invitations ----

MeetingItem* CQVPTApp::NewItemFromInvitation(const InvitationNotifyRecord& record) {
  // webService_ is not tested here, so callers have to do it first. A null result means that no
  // item could be created.
  MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return nullptr;
  item->SetMeetingId(record.mainText);
  item->SetPassword(record.fourthText);
  item->SetOptionWord(record.firstValue);
  item->SetMeetingNumber(record.secondValue);
  return item;
}

// Reduces a failed launch to two results: the process was refused, or the launch failed for some
// other reason.
int CQVPTApp::LaunchInvitationItem(MeetingItem* item, int type, int launchValue) {
  int outState = 0;
  if (LaunchConfWithParams(outState, kLaunchAcceptCall, item, 0, type, launchValue)) return kMeetingHandedOver;
  return outState == kConfLaunchRefusedCode ? kMeetingProcessRefused : kMeetingLaunchFailed;
}

Hux::CStringW CQVPTApp::CallerAvatarPath(int loginType, const Hux::CStringW& callerId) {
  return Hux::KLGetVCardFileName(loginType, callerId, 0);
}

// Launches first and answers the caller afterwards: if the launch fails, its code is returned and
// no answer is sent.
int CQVPTApp::AcceptCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW&, int launchValue) {
  if (!record || !webService_) return kMeetingBadInput;
  MeetingItem* item = NewItemFromInvitation(*record);
  if (!item) return kMeetingBadInput;
  // The two flags are taken from separate bits: a third value of 49152 (32768 + 16384) sets both,
  // 16384 sets only flag 75.
  item->SetFlag93((record->thirdValue & kInvitationFlag93) ? 1 : 0);
  item->SetFlag75((record->thirdValue & kInvitationFlag75) ? 1 : 0);
  Hux::CStringW avatar;
  // Without a sender jid or a usable login type the avatar path stays empty, and the item still
  // gets its other texts.
  if (!record->senderJid.IsEmpty()) {
    int loginType = accountManager_->GetLoginType();
    if (loginType != kLoginTypeNone) avatar = CallerAvatarPath(loginType, record->senderJid);
  }
  item->SetInvitationTexts(record->displayText, record->senderJid, record->firstTextCopy, avatar);
  int result = LaunchInvitationItem(item, record->flag, launchValue);
  if (result != kMeetingHandedOver) return result;
  if (!ptXmppMgr_ || !webService_) return kMeetingBadInput;
  notificationMgr_->SendAnswerType2(record->secondValue, messenger_->GetMyJID(), GetClientGUIDCached());
  return kMeetingHandedOver;
}

// The answer is keyed by secondValue, the same value that NewItemFromInvitation uses as the
// meeting number. No item is created, and the answer goes out before the two services are tested;
// the test affects only the result.
int CQVPTApp::DeclineCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW&) {
  if (!record) return kMeetingBadInput;
  notificationMgr_->SendAnswerType3(record->secondValue, record->senderJid, record->channelText);
  return ptXmppMgr_ && webService_ ? kMeetingHandedOver : kMeetingBadInput;
}

// Differs from JoinMeetingFromItem just in requiring the chat manager; the second argument is
// unused.
int CQVPTApp::LaunchInvitationMeeting(const InvitationNotifyRecord* record, intptr_t) {
  if (!ptXmppMgr_) return kMeetingBadInput;
  return JoinMeetingFromItem(record);
}

// Joins without the extras of AcceptCallInvitation: no flags or caller texts on the item, launch
// value 0, and no answer to the sender.
int CQVPTApp::JoinMeetingFromItem(const InvitationNotifyRecord* record) {
  if (!record || !webService_) return kMeetingBadInput;
  MeetingItem* item = NewItemFromInvitation(*record);
  if (!item) return kMeetingBadInput;
  return LaunchInvitationItem(item, record->flag, 0);
}

// The sense is inverted: 0 means that a meeting can start. That takes a nonzero flag, the chat
// manager and the web service together.
int CQVPTApp::CannotStartMeeting(int flag, intptr_t) { return flag && ptXmppMgr_ && webService_ ? 0 : 1; }

// The web-service module's URL builder makes the share link from the user's and the peer's jids and the meeting
// id; the line (the format filled with the user's name and the link) goes to the peer over the legacy chat.
// Without a link nothing is sent, and the meeting is still handed over.
int CQVPTApp::ShareMeetingItem(const InvitationNotifyRecord* record, const Hux::CStringW& format) {
  if (!record || !ptXmppMgr_ || !webService_) return kMeetingBadInput;
  // The builder has to be given back to the factory that made it. From here on no path returns
  // before the release at the end, and an early return added in between would have to release it
  // too.
  QV_webservice::IWebLaunchHelper* builder = webService_->Iface1()->CreateLaunchHelper();
  if (!builder) return kMeetingBadInput;
  CQVPTDataHelper* helper = GetPTDataHelper();
  builder->SetLinkKind(kShareLinkKind);
  // Without a data helper the user's jid and name are empty, but the link is still attempted.
  builder->SetOwnJid(helper ? helper->GetOwnJid() : Hux::CStringW());
  builder->SetPeerJid(record->secondText);
  builder->SetMeetingId(record->mainText);
  Hux::CStringW url;
  if (builder->BuildShareUrl(url)) {
    const Hux::CStringW name = helper ? helper->GetOwnDisplayName() : Hux::CStringW();
    SendLegacyChatLine(record->secondText, FillTwoTexts(format, name, url));
  }
  webService_->Iface1()->ReleaseLaunchHelper(builder);
  return kMeetingHandedOver;
}

// ---- Leaving and bringing forward ----

int CQVPTApp::LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) {
  return confInstanceMgr_->LeaveLiveMeeting(meetingId, reason) ? kMeetingHandedOver : kMeetingLeaveFailed;
}

int CQVPTApp::LeaveAllMeetings() { return confInstanceMgr_->LeaveAllMeetings(); }

int CQVPTApp::ActivateMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) {
  return confInstanceMgr_->ActivateConfById(meetingId, reason);
}

// ---- Meetings of the meeting list ----

int CQVPTApp::LaunchScheduledMeeting(int64_t meetingNumber) {
  if (!meetingMgr_ || !webService_) return 0;
  MeetingItem* entry = meetingMgr_->FindMeetingByNumber(meetingNumber);
  if (!entry) return 0;
  // The entry found belongs to the meeting list, so a copy is launched. From here on each path has
  // to release that copy or pass it on.
  MeetingItem* item = webService_->Iface1()->CopyMeetingItem(entry);
  if (!item) return 0;
  if (confInstanceMgr_->GetConfBusyState() != CQVXConfInstanceMgr::kStateNone) {
    Hux::CStringW id = item->GetMeetingId();
    Hux::CStringW activeId;
    CopyActiveMeetingId(activeId);
    int64_t active = GetActiveMeetingNumber();
    // Ids are compared only if the item has one, so two empty ids do not count as the same
    // meeting. Equal meeting numbers suffice on their own.
    bool same = (!id.IsEmpty() && id == activeId) || item->GetMeetingNumber() == active;
    if (same) {
      // The number of the running meeting is used, because the match may rest on the id alone.
      BringMeetingForward(active, u"Web Join");
      webService_->Iface1()->ReleaseMeetingItem(item);
    } else if (uiSink_) {
      // The user interface decides; it launches or gives back the item through JoinMeetingWithParams.
      uiSink_->OnPTAppEventEx(kUIKindAnotherMeeting, 0, item);
    } else {
      webService_->Iface1()->ReleaseMeetingItem(item);
    }
    // 1 means that the request was dealt with, not that a launch took place: it is also returned
    // when the running meeting was brought forward or the user interface was asked.
    return 1;
  }
  if (uiSink_) uiSink_->OnPTAppEventEx(kUIKindLaunching, 0, nullptr);
  // The bits are added to those the item already has: an option word of 1 becomes 1 | 6 = 7.
  item->SetOptionWord(item->GetOptionWordForJoin() | kScheduledLaunchBits);
  int outState = 0;
  // Only a refused process is reported. For other launch failures the result is still 1, so the
  // caller does not learn of them.
  if (!LaunchConfWithParams(outState, kLaunchStart, item, 0, 0, 0) && outState == kConfLaunchRefusedCode)
    OnConfLaunchError(kConfLaunchRefusedCode, 0);
  return 1;
}

void CQVPTApp::StartScheduledMeeting(int64_t meetingNumber, int flag) {
  if (!meetingMgr_ || !webService_) return;
  MeetingItem* entry = meetingMgr_->FindMeetingByNumber(meetingNumber);
  if (!entry) return;
  MeetingItem* item = webService_->Iface1()->CopyMeetingItem(entry);
  if (!item) return;
  // With flag 0 nothing is left or launched, and the copy goes straight back.
  if (!flag) {
    webService_->Iface1()->ReleaseMeetingItem(item);
    return;
  }
  // The running meeting is left before the launch without asking, whereas LaunchScheduledMeeting
  // keeps it and lets the user interface decide. Whether leaving worked is not examined.
  LeaveMeeting(Hux::CStringW(), u"Start");
  int outState = 0;
  if (!LaunchConfWithParams(outState, kLaunchStart, item, 0, 0, 0) && outState == kConfLaunchRefusedCode)
    OnConfLaunchError(kConfLaunchRefusedCode, 0);
}

// ---- Neighbours still to come ----

int CQVPTApp::SendLegacyChatLine(const Hux::CStringW& to, const Hux::CStringW& line) {
  // Without a chat manager the line is dropped and 0 is returned.
  return ptXmppMgr_ ? ptXmppMgr_->SendMessage(to, line, 0) : 0;
}

void CQVPTApp::BringMeetingForward(int64_t meetingNumber, const Hux::CStringW& reason) {
  confInstanceMgr_->ActivateConf(meetingNumber, reason);
}

void CQVPTApp::OnMeetingSessionExpired() { ScheduleTokenRefresh(1); }

// ---- Places specified with the launch, link and local-share operations ----

int CQVPTApp::QueryLaunchFactoryOp23(const Hux::CStringW& text) {
  if (!webService_) return 0;
  QV_webservice::IWebLaunchHelper* checker = webService_->Iface1()->CreateLaunchHelper();
  if (!checker) return 0;
  Hux::CStringW checked;
  // The text is carried out only if the checker understands it and the launch flag is nonzero.
  // HandleCommandLine then gets the original text, not the checked one.
  const int understood = checker->CheckLaunchText(text, checked);
  int flag = 0;
  if (understood) {
    Hux::CStringW flagText;
    checker->GetLaunchFlag(flagText, flag);
  }
  // The checker goes back whether or not it understood the text.
  webService_->Iface1()->ReleaseLaunchHelper(checker);
  if (!understood || !flag) return 0;
  return HandleCommandLine(text.c_str());
}

void CQVPTApp::CallConfManagerWithValue(int processId) { confInstanceMgr_->RemoveInstanceByProcessId(processId); }

// The pointer is cast without any check of its type, so callers must pass a PresentToRoomRequest.
// Null, or a missing service, gives 0.
int CQVPTApp::ForwardRecordToLocalShare(const void* record) {
  localshare_service::CLocalShareService* service = localshare_service::CLocalShareService::GetInstance();
  if (!service || !record) return 0;
  return service->StartPresent(*static_cast<const localshare_service::PresentToRoomRequest*>(record));
}

// 0 also stands for a missing service, so callers cannot tell that apart from a queried value of
// 0.
int CQVPTApp::LocalShareQuery() {
  localshare_service::CLocalShareService* service = localshare_service::CLocalShareService::GetInstance();
  return service ? service->QueryValue() : 0;
}

// The text stays empty if there is no local share service.
Hux::CStringW CQVPTApp::GetLocalShareText() {
  Hux::CStringW text;
  if (localshare_service::CLocalShareService* service = localshare_service::CLocalShareService::GetInstance())
    service->GetValueText(text);
  return text;
}
