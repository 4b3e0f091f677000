#include "messenger/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"

// Roster, presence and buddy callbacks of the XMPP session, and its questions about local folders.

namespace ns_kelu_messager {

namespace {
constexpr int kResourceOriginPresence = 5;
constexpr int64_t kDeviceFlagsNotGiven = -1;
}  // namespace

int32_t CKeluMessenger::NotifyUserDataReady() {
  if (ui_) ui_->OnUserDataReady();
  return 0;
}

void CKeluMessenger::ApplyPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& records,
                                        std::vector<Hux::CStringW>* changed) {
  for (const qvx_xmpp::BuddyPresenceRecord& record : records) {
    auto* buddy = dynamic_cast<CKeluBuddy*>(data_.GetBuddy(record.jid, 1));
    if (!buddy) continue;
    if (changed) changed->push_back(buddy->GetJid());
    if (record.value2 != kDeviceFlagsNotGiven) {
      if (record.value2 & 1) buddy->SetOnMobile();
      if (record.value2 & 2) buddy->SetOnPad();
    } else if (record.value) {
      buddy->SetOnMobile();
    }
    bool touched = false;
    for (const qvx_xmpp::PresenceResourceRecord& resource : record.resources) {
      BuddyChange change = buddy->AddResource(kResourceOriginPresence, resource.resource, resource.statusText,
                                              resource.state, resource.secondText);
      touched = touched || change.first != 0 || change.second != 0;
    }
    if (touched) data_.SaveBuddy(buddy);
  }
}

int32_t CKeluMessenger::OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list,
                                               std::vector<Hux::CStringW>* jids) {
  if (list.empty()) return 0;
  std::vector<Hux::CStringW> changed;
  ApplyPresenceBatch(list, &changed);
  if (ui_ && !changed.empty()) ui_->OnBuddiesPresenceChanged(changed);
  if (jids) jids->insert(jids->end(), changed.begin(), changed.end());
  return 0;
}

int32_t CKeluMessenger::OnRosterReceived(const std::vector<qvx_xmpp::RosterItemParam>&, int32_t*,
                                         std::vector<Hux::CStringW>*) {
  // The store keeps no roster group versions yet: nothing is fetched again.
  return 0;
}

int32_t CKeluMessenger::OnRosterItemRemoved(const Hux::CStringW&) { return 0; }

int32_t CKeluMessenger::RefreshOwnProfile() {
  if (host_) host_->RefreshProfileViaWebService();
  Hux::CStringW me = GetMyJID();
  if (!me.IsEmpty()) xmpp_.RequestVCard(me);
  return 0;
}

int32_t CKeluMessenger::OnBuddyResourceText(const Hux::CStringW&, const Hux::CStringW&) {
  // Resource policy texts reach buddies with their presence; a separate text changes nothing here yet.
  return 0;
}

int32_t CKeluMessenger::RequestBuddyVCard(const Hux::CStringW& jid) {
  return !jid.IsEmpty() && xmpp_.RequestVCard(jid) ? 1 : 0;
}

int32_t CKeluMessenger::BeginDataTransaction() { return data_.BeginTransaction(); }
int32_t CKeluMessenger::EndDataTransaction() { return data_.EndTransaction(); }

int32_t CKeluMessenger::OnUnknownBuddySeen(const Hux::CStringW& email, const Hux::CStringW& jid,
                                           const Hux::CStringW& name, const Hux::CStringW&, int32_t) {
  if (jid.IsEmpty() || data_.GetBuddy(jid, 0)) return 0;
  data_.AddOrUpdateBuddy(jid, email, Hux::CStringW(), name, Hux::CStringW(), -1, 0, Hux::CStringW(), Hux::CStringW(),
                         0, 0);
  return 0;
}

int32_t CKeluMessenger::OnXmppTextEvent(const qvx_xmpp::TextValueRecord& record, int32_t value) {
  if (!record.text.IsEmpty() && ui_) ui_->OnXmppTextEvent(record.text, value);
  return 0;
}

int32_t CKeluMessenger::GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& name) {
  if (!folder) return 0;
  GetUserDataPath(*folder, name);
  return folder->IsEmpty() ? 0 : 1;
}

int32_t CKeluMessenger::GetUserDataFolder(Hux::CStringW* folder) {
  if (!folder) return 0;
  *folder = data_.GetUserDataFolder(1);
  return folder->IsEmpty() ? 0 : 1;
}

}  // namespace ns_kelu_messager
