#pragma once
// Meeting invitations carried by chat, keyed by the 64-bit meeting number: the invitations received and
// still waiting for an answer with their state (50 answered here, 51 answered with kind 2), and the
// invitations sent for each meeting with the time they were sent. Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

// One invitation received through chat.
struct ReceivedInvitationRecord {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  Hux::CStringW senderName;
  Hux::CStringW senderJid;  // who invited: the only one who may withdraw it
  int32_t kind = 0;
  int64_t time = 0;          // the message's server time, ms
  int64_t previousTime = 0;  // the previous message's time, ms
  int32_t videoFlag = 0;
};

// An invitation sent for a meeting: to whom, what, and when.
struct SentInvitationRecord {
  static constexpr int64_t kRecentSeconds = 60;
  Hux::Time time;
  Hux::CStringW peerJid;
  qvx_xmpp::InvitationParam payload;
  // At most 60 seconds old; a time in the future counts as recent.
  bool IsRecent(Hux::Time now) const { return now - time <= Hux::TimeDelta::FromSeconds(kRecentSeconds); }
};

class CMeetingInvitationTracker {
 public:
  static constexpr int kStateAnsweredHere = 50;
  static constexpr int kStateAnswered = 51;
  static constexpr int kResultDeclined = 52;
  static constexpr int kResultCancelled = 54;
  static constexpr int kResultNone = 100;
  static constexpr int kAnswerAccepted = 2;
  static constexpr int kAnswerDeclined = 3;
  static constexpr int kAnswerCancelled = 4;

  // 1 when added; 0 once the meeting counts as answered with kind 2.
  int AddReceived(int64_t meetingNumber, const ReceivedInvitationRecord& record);
  // 0 without an entry; else 1 with the entry's records copied out and the answer's code: kind 3 gives 50
  // after MarkAnswered, else 52, and drops the entry; kind 2 gives 51 and keeps it with state 51; kind 4
  // gives 54 and drops it; another kind gives 100.
  int ApplyAnswer(int64_t meetingNumber, int kind, std::vector<ReceivedInvitationRecord>* records, int* code);
  // The UI answered it here; only a tracked meeting takes the state.
  void MarkAnswered(int64_t meetingNumber);
  bool IsAnsweredKind2(int64_t meetingNumber) const { return StateOf(meetingNumber) == kStateAnswered; }
  int StateOf(int64_t meetingNumber) const;
  void DropReceived(int64_t meetingNumber) { received_.erase(meetingNumber); }
  bool HasReceived(int64_t meetingNumber) const { return received_.count(meetingNumber) != 0; }
  bool HasReceivedFrom(int64_t meetingNumber, const Hux::CStringW& senderJid) const {
    auto it = received_.find(meetingNumber);
    if (it == received_.end()) return false;
    for (const ReceivedInvitationRecord& r : it->second.records)
      if (r.senderJid == senderJid) return true;
    return false;
  }
  void AddSent(int64_t meetingNumber, const Hux::CStringW& peerJid, const qvx_xmpp::InvitationParam& payload);
  std::vector<SentInvitationRecord> GetSent(int64_t meetingNumber) const;
  // Forgets the meeting in both maps.
  void ForgetMeeting(int64_t meetingNumber);
  void Clear();
  bool IsEmpty() const { return received_.empty() && sent_.empty(); }
  struct Summary {
    int64_t meetingNumber = 0;
    int state = 0;
    size_t waiting = 0;
    size_t sent = 0;
  };
  // Every meeting tracked in either map, in number order. Inline: the host reads it without linking the module.
  std::vector<Summary> Entries() const {
    std::map<int64_t, Summary> all;
    for (const auto& [number, entry] : received_) all[number] = {number, entry.state, entry.records.size(), 0};
    for (const auto& [number, list] : sent_) {
      Summary& s = all[number];
      s.meetingNumber = number;
      s.sent = list.size();
    }
    std::vector<Summary> out;
    for (const auto& [number, s] : all) out.push_back(s);
    return out;
  }

 private:
  struct Entry {
    std::vector<ReceivedInvitationRecord> records;
    int state = 0;
  };
  std::map<int64_t, Entry> received_;
  std::map<int64_t, std::vector<SentInvitationRecord>> sent_;
};

}  // namespace ns_kelu_messager
