#pragma once
// A meeting to start with invitees; the meeting-process manager takes ownership when it accepts it.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "hux/cstring.h"

struct InviteeEntry {
  Hux::CStringW name;
  Hux::CStringW jid;
  // The avatar path for contacts chosen in the UI; the e-mail address for a start from the messenger.
  Hux::CStringW contact;
  Hux::CStringW phone;
};

class MeetingStartRequest {
 public:
  using InviteeList = std::vector<InviteeEntry>;
  using const_iterator = InviteeList::const_iterator;

  static constexpr int kKindNone = 0;
  static constexpr int kKindInvite = 1;
  static constexpr int kKindAudio = 2;
  static constexpr int kKindVideo = 3;

  MeetingStartRequest() = default;
  ~MeetingStartRequest() = default;
  MeetingStartRequest(const MeetingStartRequest&) = delete;
  MeetingStartRequest& operator=(const MeetingStartRequest&) = delete;

  void SetVideo(int flag) { callKind_ = flag ? kKindVideo : kKindAudio; }
  void SetKindInvite() { callKind_ = kKindInvite; }
  int SetPhoneList(const std::vector<Hux::CStringW>& phones);
  void AddInvitee(const Hux::CStringW& name, const Hux::CStringW& jid, const Hux::CStringW& contact,
                  const Hux::CStringW& phone);
  // The first entry with exactly this jid (phone), or end().
  const_iterator FindInviteeByJid(const Hux::CStringW& jid) const;
  const_iterator FindInviteeByPhone(const Hux::CStringW& phone) const;

  int GetCallKind() const { return callKind_; }
  const Hux::CStringW& GetTopic() const { return topic_; }
  void SetTopic(const Hux::CStringW& topic) { topic_ = topic; }
  const Hux::CStringW& GetPhoneList() const { return phoneList_; }
  const Hux::CStringW& GetChatJid() const { return chatJid_; }
  void SetChatJid(const Hux::CStringW& jid) { chatJid_ = jid; }
  const InviteeList& GetInvitees() const { return invitees_; }
  size_t GetInviteeCount() const { return invitees_.size(); }
  const_iterator begin() const { return invitees_.begin(); }
  const_iterator end() const { return invitees_.end(); }

 private:
  void Append(const Hux::CStringW& name, const Hux::CStringW& jid, const Hux::CStringW& contact,
              const Hux::CStringW& phone);
  const_iterator At(const std::unordered_map<Hux::CStringW, size_t>& index, const Hux::CStringW& key) const;

  int callKind_ = kKindNone;
  Hux::CStringW topic_;
  Hux::CStringW phoneList_;
  Hux::CStringW chatJid_;
  InviteeList invitees_;
  // Position of the first entry of each jid and phone, so adding thousands of invitees stays linear.
  std::unordered_map<Hux::CStringW, size_t> firstByJid_;
  std::unordered_map<Hux::CStringW, size_t> firstByPhone_;
};
