#include "messenger/meeting_invitation_tracker.h"

namespace ns_kelu_messager {

int CMeetingInvitationTracker::AddReceived(int64_t meetingNumber, const ReceivedInvitationRecord& record) {
  Entry& entry = received_[meetingNumber];
  if (entry.state == kStateAnswered) return 0;
  entry.records.push_back(record);
  return 1;
}

int CMeetingInvitationTracker::ApplyAnswer(int64_t meetingNumber, int kind,
                                           std::vector<ReceivedInvitationRecord>* records, int* code) {
  auto it = received_.find(meetingNumber);
  if (it == received_.end()) return 0;
  if (records) *records = it->second.records;
  int answer = kResultNone;
  switch (kind) {
    case kAnswerDeclined:
      answer = it->second.state == kStateAnsweredHere ? kStateAnsweredHere : kResultDeclined;
      received_.erase(it);
      break;
    case kAnswerAccepted:
      it->second.state = kStateAnswered;
      answer = kStateAnswered;
      break;
    case kAnswerCancelled:
      answer = kResultCancelled;
      received_.erase(it);
      break;
    default:
      break;
  }
  if (code) *code = answer;
  return 1;
}

void CMeetingInvitationTracker::MarkAnswered(int64_t meetingNumber) {
  auto it = received_.find(meetingNumber);
  if (it != received_.end()) it->second.state = kStateAnsweredHere;
}

int CMeetingInvitationTracker::StateOf(int64_t meetingNumber) const {
  auto it = received_.find(meetingNumber);
  return it == received_.end() ? 0 : it->second.state;
}

void CMeetingInvitationTracker::AddSent(int64_t meetingNumber, const Hux::CStringW& peerJid,
                                        const qvx_xmpp::InvitationParam& payload) {
  SentInvitationRecord record;
  record.time = Hux::Time::Now();
  record.peerJid = peerJid;
  record.payload = payload;
  sent_[meetingNumber].push_back(record);
}

std::vector<SentInvitationRecord> CMeetingInvitationTracker::GetSent(int64_t meetingNumber) const {
  auto it = sent_.find(meetingNumber);
  return it == sent_.end() ? std::vector<SentInvitationRecord>() : it->second;
}

void CMeetingInvitationTracker::ForgetMeeting(int64_t meetingNumber) {
  received_.erase(meetingNumber);
  sent_.erase(meetingNumber);
}

void CMeetingInvitationTracker::Clear() {
  received_.clear();
  sent_.clear();
}

}  // namespace ns_kelu_messager
