/*
 * Builds the invitee list of a meeting start and answers look-ups by jid or phone. AddInvitee
 * decides whether an entry is new, Append stores it and indexes its position, and At turns a
 * position back into an iterator. An append may reallocate the vector and so invalidate iterators
 * handed out earlier.
 */
#include "meetings/meeting_start_request.h"

int MeetingStartRequest::SetPhoneList(const std::vector<Hux::CStringW>& phones) {
  phoneList_.Empty();
  for (size_t i = 0; i < phones.size(); ++i) {
    if (i > 0) phoneList_ += u';';
    phoneList_ += phones[i];
  }
  return 0;
}

void MeetingStartRequest::AddInvitee(const Hux::CStringW& name, const Hux::CStringW& jid, const Hux::CStringW& contact,
                                     const Hux::CStringW& phone) {
  if (!jid.IsEmpty() && firstByJid_.find(jid) == firstByJid_.end()) {
    Append(name, jid, contact, phone);
    return;
  }
  // Also reached with a known jid: adding {j1, p1} and then {j1, p2} gives two entries.
  if (phone.IsEmpty()) return;
  if (firstByPhone_.find(phone) == firstByPhone_.end()) Append(name, jid, contact, phone);
}

MeetingStartRequest::const_iterator MeetingStartRequest::FindInviteeByJid(const Hux::CStringW& jid) const {
  return At(firstByJid_, jid);
}

MeetingStartRequest::const_iterator MeetingStartRequest::FindInviteeByPhone(const Hux::CStringW& phone) const {
  return At(firstByPhone_, phone);
}

void MeetingStartRequest::Append(const Hux::CStringW& name, const Hux::CStringW& jid, const Hux::CStringW& contact,
                                 const Hux::CStringW& phone) {
  size_t pos = invitees_.size();
  invitees_.push_back(InviteeEntry{name, jid, contact, phone});
  // emplace leaves an existing key alone, so a repeated jid or phone keeps pointing at its first
  // entry.
  firstByJid_.emplace(jid, pos);
  firstByPhone_.emplace(phone, pos);
}

MeetingStartRequest::const_iterator MeetingStartRequest::At(const std::unordered_map<Hux::CStringW, size_t>& index,
                                                            const Hux::CStringW& key) const {
  auto it = index.find(key);
  if (it == index.end()) return invitees_.end();
  return invitees_.begin() + static_cast<std::ptrdiff_t>(it->second);
}
