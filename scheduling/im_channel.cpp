/*
 * Packs invitations and their answers into messenger payloads and forwards them through the
 * notification helper. SendInvitation lets BuildInvitationText fit a record and a readable line
 * into the byte limit, then sends both to the callee; the two answer calls share SendAnswer, which
 * fills the record by kind. The helper, account text, phone number and client GUID come from the
 * base class. Without a helper, or while IsAvailable gives 0, nothing is sent.
 */
#include "scheduling/im_channel.h"

#include "meetings/invitation_record.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/message_payloads.h"
#include "qv_webservice/channel_message_record.h"
#include "scheduling/notification_helper.h"

namespace {

constexpr int64_t kScreenSharingBit = int64_t{1} << 14;
constexpr int64_t kPhoneCallBit = int64_t{1} << 15;

}  // namespace

const Hux::CStringW& InvitationCallee(const InvitationRecord& r) {
  return r.thirdCallee.IsEmpty() ? r.firstCallee : r.thirdCallee;
}

Hux::CStringW TruncateDisplayText(const Hux::CStringW& text) {
  if (text.GetLength() < 32) return text;
  return text.Left(32) + u"...";
}

int CKeluIMChannel::IsAvailable() { return helper_ ? helper_->GetMessengerValue4() : 0; }

// Falls back in order: the messenger's own text for this peer, the account text, then the phone
// number, which may itself be empty.
Hux::CStringW CKeluIMChannel::GetSenderIdentity(const Hux::CStringW& peerJid) {
  Hux::CStringW self;
  if (helper_) helper_->GetMessengerSelfText(self, peerJid);
  if (!self.IsEmpty()) return self;
  return accountText_.IsEmpty() ? phoneNumber_ : accountText_;
}

void CKeluIMChannel::BuildReadableText(const InvitationRecord& record, const Hux::CStringW& displayName,
                                       Hux::CStringW& outLine) {
  // Screen sharing is tested first, so it decides the wording when both bits are set.
  if (record.itemValue & kScreenSharingBit)
    outLine = u"Screen sharing with ";
  else if (record.itemValue & kPhoneCallBit)
    outLine = u"Phone call with ";
  else
    outLine = u"Video meeting with ";
  // 27 characters plus the dots make 30, so the name part never exceeds 30 characters.
  outLine += displayName.GetLength() >= 30 ? displayName.Left(27) + u"..." : displayName;
}

int CKeluIMChannel::BuildInvitationText(const InvitationRecord& record, const Hux::CStringW& displayName,
                                        Hux::CStringA& outRecord, Hux::CStringA& outLine) {
  Hux::CStringW name = displayName;
  name.Replace(u';', u',');
  // The second callee decides the record's sender text and flag; the wording of the readable line
  // depends on the bits of itemValue instead.
  const bool phoneCall = !record.secondCallee.IsEmpty();
  // Each try rebuilds both texts from the current name. A name of 40 characters is tried at 40, 23
  // (20 and the dots), 14 and 10; if the last is still too long, the result is 0.
  for (int attempt = 0; attempt < kFitTries; ++attempt) {
    ChannelMessageRecord r;
    r.id = record.id;
    r.meetingNumber = record.meetingNumber;
    r.type = ChannelMessageRecord::kTypeInvitation;
    r.text1 = phoneCall ? phoneNumber_ : GetSenderIdentity(InvitationCallee(record));
    r.text2 = clientGuid_;
    r.text3 = TruncateDisplayText(name);
    r.text4 = record.inviterName;
    r.value = record.itemValue;
    r.flag = phoneCall ? 1 : 0;
    r.sequence = helper_ ? helper_->GetNotificationMgrValue() : -1;
    if (!r.Build(outRecord)) return 0;
    Hux::CStringW line;
    BuildReadableText(record, name, line);
    // Converted before measuring because the limit counts bytes, and a character outside ASCII
    // takes two or more in UTF-8.
    outLine = Hux::ToUtf8(line);
    if (outLine.GetLength() + outRecord.GetLength() <= kMaxPayloadBytes) return 1;
    name = name.Left(name.GetLength() / 2) + u"...";
  }
  return 0;
}

int CKeluIMChannel::SendInvitation(const InvitationRecord& record, int& outFlag, const Hux::CStringW& inviterName,
                                   Hux::CStringW& outRequestId) {
  if (!helper_ || !IsAvailable()) return 0;
  qvx_xmpp::InvitationParam payload;
  if (!BuildInvitationText(record, inviterName, payload.narrowText1, payload.narrowText2)) {
    // Set only when the texts could not be built or fitted; the return above leaves the flag as
    // the caller had it.
    outFlag = 1;
    return 0;
  }
  payload.kind = 1;
  payload.wideText1 = clientGuid_;
  payload.value = 0;
  return helper_->ForwardNotificationToMessenger(payload, InvitationCallee(record), outRequestId);
}

int CKeluIMChannel::SendAnswer(int kind, int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  if (!helper_ || !IsAvailable()) return 0;
  ChannelMessageRecord r;
  r.id = id;
  r.type = kind;
  // A type 3 answer carries this side's identity and client GUID, other kinds the peer's JID and
  // the given text.
  r.text1 = kind == ChannelMessageRecord::kTypeAnswer3 ? GetSenderIdentity(peerJid) : peerJid;
  r.text2 = kind == ChannelMessageRecord::kTypeAnswer3 ? clientGuid_ : text;
  qvx_xmpp::InvitationParam payload;
  payload.kind = kind;
  payload.wideText1 = clientGuid_;
  payload.wideText2 = text;
  r.Build(payload.narrowText1);
  payload.value = 1;
  Hux::CStringW stanzaId;
  return helper_->ForwardNotificationToMessenger(payload, peerJid, stanzaId);
}

int CKeluIMChannel::SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  return SendAnswer(ChannelMessageRecord::kTypeAnswer3, id, peerJid, text);
}

int CKeluIMChannel::SendAnswerType2(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  return SendAnswer(ChannelMessageRecord::kTypeAnswer2, id, peerJid, text);
}
