#include "messenger/meeting_invitation_tracker.h"

namespace ns_kelu_messager {

int CMeetingInvitationTracker::AddItem(int64_t meetingNumber, const InvitationItem& item) {
  Entry& entry = invitations_[meetingNumber];
  if (entry.state == kStateAnswered) return 0;
  entry.items.push_back(item);
  return 1;
}

int CMeetingInvitationTracker::ApplyAnswer(int64_t meetingNumber, int kind, std::vector<InvitationItem>* items,
                                           int* result) {
  auto it = invitations_.find(meetingNumber);
  if (it == invitations_.end()) return 0;
  if (it->second.items.empty()) {
    invitations_.erase(it);
    return 0;
  }
  if (items) *items = it->second.items;
  int answer = kResultOther;
  switch (kind) {
    case kAnswerDeclined:
      answer = it->second.state == kStateAnsweredHere ? kStateAnsweredHere : kResultDeclined;
      invitations_.erase(it);
      break;
    case kAnswerAccepted:
      it->second.state = kStateAnswered;
      answer = kStateAnswered;
      break;
    case kAnswerCancelled:
      answer = kResultCancelled;
      invitations_.erase(it);
      break;
    default:
      break;
  }
  if (result) *result = answer;
  return 1;
}

void CMeetingInvitationTracker::MarkAnswered(int64_t meetingNumber) {
  auto it = invitations_.find(meetingNumber);
  if (it != invitations_.end()) it->second.state = kStateAnsweredHere;
}

bool CMeetingInvitationTracker::IsAnswered(int64_t meetingNumber) const {
  auto it = invitations_.find(meetingNumber);
  return it != invitations_.end() && it->second.state == kStateAnswered;
}

void CMeetingInvitationTracker::RecordSent(int64_t meetingNumber, const Hux::CStringW& peerJid,
                                           const qvx_xmpp::InvitationParam& payload) {
  SentInvitationRecord record;
  record.time = Hux::Time::Now();
  record.peerJid = peerJid;
  record.payload = payload;
  sent_[meetingNumber].push_back(record);
}

std::vector<SentInvitationRecord> CMeetingInvitationTracker::SentOf(int64_t meetingNumber) const {
  auto it = sent_.find(meetingNumber);
  return it == sent_.end() ? std::vector<SentInvitationRecord>() : it->second;
}

void CMeetingInvitationTracker::Erase(int64_t meetingNumber) {
  invitations_.erase(meetingNumber);
  sent_.erase(meetingNumber);
}

void CMeetingInvitationTracker::Clear() {
  invitations_.clear();
  sent_.clear();
}

}  // namespace ns_kelu_messager
