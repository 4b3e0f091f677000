/*
 * Sends invitations and answers through one messenger channel and turns the records that arrive on
 * it into InvitationInfo objects for the sink. Init() must come first because it creates the
 * channel; the web service is set next, since incoming records need its invitation factory, and
 * ConfigureChannels() hands over the account values. A sent invitation is kept in pending_ under
 * its request id, which is how OnSendResult() finds it again. After Stop() the channel is gone,
 * and the methods that need it do nothing or return 0.
 */
#include "scheduling/notification_mgr.h"

#include "hux/command_line.h"
#include "hux/random.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qv_webservice/invitation_info.h"
#include "qv_webservice/web_service_api.h"
#include "qv_webservice/channel_message_record.h"
#include "scheduling/im_channel.h"
#include "scheduling/notification_helper.h"
#include "scheduling/notification_sink.h"

namespace {

// The factory is reached through the channel's service, so it is null before SetWebService() and
// after Stop(); incoming records are then dropped.
QV_webservice::IInvitationFactory* FactoryOf(IKeluNotificationChannel* channel) {
  if (!channel || !channel->service()) return nullptr;
  return channel->service()->InvitationFactory();
}

}  // namespace

CKeluNotificationMgr::CKeluNotificationMgr() = default;

CKeluNotificationMgr::~CKeluNotificationMgr() {
  // The channel holds a raw pointer to this manager, so it goes first, while the members its
  // callbacks use still exist.
  imChannel_.reset();
  pending_.clear();
}

void CKeluNotificationMgr::Init(IKeluNotificationSink* sink, IKeluNotificationHelper* helper) {
  sink_ = sink;
  helper_ = helper;
  imChannel_ = std::make_unique<CKeluIMChannel>(this, helper);
  imChannel_->Start();
  // Seeding from the clock gives each run its own starting point in the sequence, so numbers do
  // not restart at the same value.
  k_srand(static_cast<unsigned int>(Hux::Time::Now().ToTimeT()));
  sequence_ = k_rand() % kSequenceLimit;
}

void CKeluNotificationMgr::SetWebService(QV_webservice::IQVWebServiceAPI* webService) {
  // The service is not remembered here: a call before Init() has no effect and must be repeated
  // once the channel exists.
  if (imChannel_) imChannel_->SetService(webService);
}

void CKeluNotificationMgr::SetServerUrl(const Hux::CStringW& url) {
  if (url == serverUrl_) return;
  // Only stored; the channel sees the new address at the next ConfigureChannels().
  serverUrl_ = url;
}

void CKeluNotificationMgr::ConfigureChannels() {
  if (!helper_ || !imChannel_) return;
  Hux::CStringW account;
  // The || stops at the first nonzero answer, so with IsLoginType97() set IsMyAccount() is not
  // called and account stays empty.
  const bool mine = helper_->IsLoginType97() || helper_->IsMyAccount(account);
  Hux::CStringW messengerId;
  helper_->GetMessengerAccountId(messengerId);
  // Without an account of its own or a messenger id the channel keeps its earlier values; nothing
  // is half updated.
  if (!mine || messengerId.IsEmpty()) return;
  imChannel_->SetServerUrl(serverUrl_);
  Hux::CStringW phone;
  imChannel_->SetPhoneNumber(helper_->SetContactsOptionForNotifier(phone));
  Hux::CStringW jid;
  imChannel_->SetMessengerJid(helper_->GetMessengerJidIfEnabled(jid));
  imChannel_->SetStrings(account, helper_->GetClientGUIDCached(), messengerId, 0);
}

int CKeluNotificationMgr::SendInvitation(InvitationRecord& record, int& outFlag, const Hux::CStringW& inviterName) {
  // A record without a callee is refused before it reaches the channel.
  if (!imChannel_ || !imChannel_->IsAvailable() || InvitationCallee(record).IsEmpty()) return 0;
  Hux::CStringW requestId;
  if (!imChannel_->SendInvitation(record, outFlag, inviterName, requestId)) return 0;
  // The time is stamped before the copy goes into pending_, so the caller's record and the pending
  // one agree. If a request id comes up again, the newer invitation replaces the older one.
  record.created = Hux::Time::Now();
  pending_.insert_or_assign(requestId, record);
  return 1;
}

int CKeluNotificationMgr::SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  // An answer needs the invitation id, a receiver and a text; if one is missing nothing is sent
  // and the result is 0.
  if (id == 0 || peerJid.IsEmpty() || text.IsEmpty()) return 0;
  if (!imChannel_ || !imChannel_->IsAvailable()) return 0;
  return imChannel_->SendAnswerType3(id, peerJid, text) ? 1 : 0;
}

void CKeluNotificationMgr::SendAnswerType2(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  // The msgcall command line switch can turn this answer off, even when the channel is available.
  if (!UseIMChannel() || !imChannel_ || !imChannel_->IsAvailable()) return;
  imChannel_->SendAnswerType2(id, peerJid, text);
}

// Takes the kind from the type inside the record, unlike ReportIncoming(), where the callback that
// was called decides it. The result is the sink's answer, or 0 when the record cannot be parsed or
// reported.
int CKeluNotificationMgr::ReportInvitation(int, const Hux::CStringW& recordText) {
  ChannelMessageRecord r;
  if (!r.Parse(Hux::ToUtf8(recordText)) || !sink_) return 0;
  QV_webservice::IInvitationFactory* factory = FactoryOf(imChannel_.get());
  if (!factory) return 0;
  InvitationInfo* info = factory->CreateInvitation();
  if (!info) return 0;
  info->firstValue = r.id;
  info->secondValue = r.meetingNumber;
  info->senderJid = r.text1;
  info->mainText = r.text4;
  info->thirdValue = r.value;
  info->sequence = r.sequence;
  int result = 0;
  // The channel's record types are mapped to the kinds of InvitationInfo. An unknown type gives 0,
  // and then the sink is not called.
  const int kind = r.type == ChannelMessageRecord::kTypeInvitation ? InvitationInfo::kInvitation
                   : r.type == ChannelMessageRecord::kTypeAnswer2  ? InvitationInfo::kAnswer2
                   : r.type == ChannelMessageRecord::kTypeAnswer3  ? InvitationInfo::kAnswer3
                                                                   : 0;
  if (kind) {
    info->kind = kind;
    result = sink_->OnCallInvitation(info, r.text1, r.text2, r.text3);
  }
  // The object belongs to the factory and goes back on both paths, with or without a report to the
  // sink.
  factory->ReleaseInvitation(info);
  return result;
}

int CKeluNotificationMgr::SetLoginToken(const Hux::CStringW& token, const Hux::CStringW&) {
  // Only the presence of a token is remembered. While one is set, OnNetworkChanged() leaves the
  // channel alone; an empty token lifts that.
  tokenSet_ = !token.IsEmpty();
  return 1;
}

int CKeluNotificationMgr::OnLoginResult(const Hux::CStringW& url, int, const Hux::CStringW&) {
  // Forgetting the address lets SetServerUrl() take the same one again, which it would otherwise
  // skip as unchanged.
  if (url == serverUrl_) serverUrl_.Empty();
  return 1;
}

void CKeluNotificationMgr::OnLogout() {
  if (imChannel_) imChannel_->Logout();
}

void CKeluNotificationMgr::OnNetworkChanged(int available) {
  if (!available || tokenSet_) return;
  // The old session is logged out before the account values are set anew, so the values are not
  // changed under a live login.
  OnLogout();
  ConfigureChannels();
}

int CKeluNotificationMgr::Stop() {
  if (imChannel_) imChannel_->Stop();
  imChannel_.reset();
  return 0;
}

int CKeluNotificationMgr::UseIMChannel() {
  // Worked out once per process, at the first call. Only msgcall=disabled gives 0; a missing
  // switch or another value leaves the channel in use.
  static const int use = [] {
    Hux::CommandLine* line = Hux::CommandLine::ForCurrentProcess();
    return line && line->GetSwitchValueASCII("msgcall") == "disabled" ? 0 : 1;
  }();
  return use;
}

int CKeluNotificationMgr::NextSequence() {
  // Counts up from the random start of Init() and wraps within 0 to 999: after 998 comes 999, then
  // 1000 is reached and becomes 0.
  if (++sequence_ >= kSequenceLimit) sequence_ = 0;
  return sequence_;
}

void CKeluNotificationMgr::OnSendResult(int code, const Hux::CStringW&, const Hux::CStringW& requestId) {
  if (!sink_ || !helper_) return;
  auto it = pending_.find(requestId);
  // An id that is not pending, such as that of a resend, ends here without a report to the sink.
  if (it == pending_.end()) return;
  // Copied, so the record stays valid whatever the calls below do to pending_.
  const InvitationRecord invitation = it->second;
  // One resend: its new request id is not kept, so its own failure is reported without another try.
  if (code != kSendAcknowledged && imChannel_) {
    int flag = 0;
    Hux::CStringW name;
    Hux::CStringW ignoredId;
    imChannel_->SendInvitation(invitation, flag, helper_->SetProfileOption22(name), ignoredId);
  }
  // The first result is reported at once, whatever becomes of the resend: code 0 gives success 1,
  // while code 10 starts a resend and gives success 0.
  sink_->OnNotificationUIEvent(Hux::CStringW(), invitation.firstCallee, invitation.id,
                               code == kSendAcknowledged ? 1 : 0);
}

// Common path of the three message callbacks, which differ only in the kind they pass. The sender
// comes from the callback, not from the record's own text.
void CKeluNotificationMgr::ReportIncoming(int kind, const Hux::CStringW& senderJid, const Hux::CStringW& text2,
                                          const Hux::CStringA& recordText) {
  if (!sink_ || recordText.IsEmpty()) return;
  ChannelMessageRecord r;
  if (!r.Parse(recordText)) return;
  QV_webservice::IInvitationFactory* factory = FactoryOf(imChannel_.get());
  if (!factory) return;
  InvitationInfo* info = factory->CreateInvitation();
  if (!info) return;
  info->firstValue = r.id;
  info->secondValue = r.meetingNumber;
  info->senderJid = senderJid;
  info->kind = kind;
  // Only an invitation carries the main text, third value and sequence; for the two answers these
  // fields keep what the factory gave them.
  if (kind == InvitationInfo::kInvitation) {
    info->mainText = r.text4;
    info->thirdValue = r.value;
    info->sequence = r.sequence;
    sink_->OnCallInvitation(info, senderJid, text2, r.text3);
  } else if (kind == InvitationInfo::kAnswer2) {
    sink_->OnInvitationNotice(info, senderJid, text2);
  } else {
    sink_->OnInvitationNotice2(info, senderJid, text2);
  }
  factory->ReleaseInvitation(info);
}

void CKeluNotificationMgr::OnInvitationMessage(const Hux::CStringW& senderJid, const Hux::CStringW&,
                                               const Hux::CStringW& text2, const Hux::CStringA& recordText) {
  ReportIncoming(InvitationInfo::kInvitation, senderJid, text2, recordText);
}

void CKeluNotificationMgr::OnType2Message(const Hux::CStringW& senderJid, const Hux::CStringW&,
                                          const Hux::CStringW& text2, const Hux::CStringA& recordText) {
  ReportIncoming(InvitationInfo::kAnswer2, senderJid, text2, recordText);
}

void CKeluNotificationMgr::OnType3Message(const Hux::CStringW& senderJid, const Hux::CStringW&,
                                          const Hux::CStringW& text2, const Hux::CStringA& recordText) {
  ReportIncoming(InvitationInfo::kAnswer3, senderJid, text2, recordText);
}

void CKeluNotificationMgr::OnChannelEvent(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                                          const Hux::CStringA& d) {
  if (sink_) sink_->PassNoticeToMessenger(a, b, c, d);
}

void CKeluNotificationMgr::ResetChannelAccountText(const Hux::CStringW& number) {
  if (number.IsEmpty() || !imChannel_) return;
  // The number serves only as a condition: the stored phone number is cleared without being
  // compared with it.
  imChannel_->SetPhoneNumber(Hux::CStringW());
}

void CKeluNotificationMgr::SetAccountString(const Hux::CStringW& text) {
  if (text.IsEmpty() || !imChannel_) return;
  // Despite the method's name this sets the channel's phone number; the account text from
  // SetStrings() is not touched.
  imChannel_->SetPhoneNumber(text);
}

int CKeluNotificationMgr::OnCredentialQueryResult(const Hux::CStringW&, int, const Hux::CStringW&) { return 1; }
