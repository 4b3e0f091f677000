#pragma once
// Meeting invitations sent through the chat channel, keyed by the 64-bit meeting number: the invitation
// items still waiting for an answer with their state, and the messages sent for each meeting with the time
// they were recorded. Answer kinds and the results 50 to 54 take their meaning from the invitation
// operations that use them.

#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

// One invitation sent to one person.
struct InvitationItem {
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::Time time;
  int32_t value = 100;
  Hux::CStringW text3;
  int32_t values[7] = {0, 0, 0, 0, 0, 0, 0};
};

// A message sent for a meeting: to whom, what, and when it was recorded.
struct SentInvitationRecord {
  static constexpr int64_t kRecentSeconds = 60;
  Hux::Time time;
  Hux::CStringW peerJid;
  qvx_xmpp::InvitationParam payload;
  int32_t state = 53;
  // At most 60 seconds old; a time in the future counts as recent.
  bool IsRecent(Hux::Time now) const { return now - time <= Hux::TimeDelta::FromSeconds(kRecentSeconds); }
};

class CMeetingInvitationTracker {
 public:
  static constexpr int kStateAnsweredHere = 50;
  static constexpr int kStateAnswered = 51;
  static constexpr int kResultDeclined = 52;
  static constexpr int kResultOther = 53;
  static constexpr int kResultCancelled = 54;
  static constexpr int kAnswerAccepted = 2;
  static constexpr int kAnswerDeclined = 3;
  static constexpr int kAnswerCancelled = 4;

  // 1 when added; 0 once the meeting counts as answered.
  int AddItem(int64_t meetingNumber, const InvitationItem& item);
  // 0 without an entry (an entry without items is dropped too); else 1 with the items copied out and the
  // result of the answer kind.
  int ApplyAnswer(int64_t meetingNumber, int kind, std::vector<InvitationItem>* items, int* result);
  // Only a meeting that is tracked takes the state.
  void MarkAnswered(int64_t meetingNumber);
  bool IsAnswered(int64_t meetingNumber) const;
  void RecordSent(int64_t meetingNumber, const Hux::CStringW& peerJid, const qvx_xmpp::InvitationParam& payload);
  std::vector<SentInvitationRecord> SentOf(int64_t meetingNumber) const;
  void DropSent(int64_t meetingNumber) { sent_.erase(meetingNumber); }
  // Forgets the meeting in both maps.
  void Erase(int64_t meetingNumber);
  void Clear();
  bool IsEmpty() const { return invitations_.empty() && sent_.empty(); }
  struct Summary {
    int64_t meetingNumber = 0;
    int state = 0;
    size_t waiting = 0;
    size_t sent = 0;
  };
  // Every meeting tracked in either map, in number order. Inline: the host reads it without linking the module.
  std::vector<Summary> Entries() const {
    std::map<int64_t, Summary> all;
    for (const auto& [number, entry] : invitations_) all[number] = {number, entry.state, entry.items.size(), 0};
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
    std::vector<InvitationItem> items;
    int state = 0;
  };
  std::map<int64_t, Entry> invitations_;
  std::map<int64_t, std::vector<SentInvitationRecord>> sent_;
};

}  // namespace ns_kelu_messager
