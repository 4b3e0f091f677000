// Session-state events of the XMPP session, and keeping buddies' vCards and stored avatars fresh.

#include <algorithm>
#include <iterator>

#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"

namespace ns_kelu_messager {

namespace {
// A vCard older than this is asked for again; one exactly this old is not.
constexpr int64_t kVCardStaleMinutes = 360;
}  // namespace

int32_t CKeluMessenger::OnXmppSessionReady() {
  if (!GetXmppKickedFlag() && host_) host_->RequestWebServiceOp25();
  return 0;
}

int32_t CKeluMessenger::NotifyUIConnectState() {
  if (ui_) ui_->OnConnectionStateChanged(IsXmppLoggedIn());
  return 0;
}

int32_t CKeluMessenger::OnBuddyProfileChanged(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  if (ui_) ui_->OnBuddyProfileChanged(jid);
  return 0;
}

bool CKeluMessenger::RequestVCard(const Hux::CStringW& jid) { return xmpp_.RequestVCard(jid); }

bool CKeluMessenger::PublishVCard(const TenStringRecord& profile) {
  qvx_xmpp::VCardParam vcard;
  static_assert(sizeof(qvx_xmpp::VCardParam::texts) == sizeof(TenStringRecord::texts));
  std::copy(std::begin(profile.texts), std::end(profile.texts), std::begin(vcard.texts));
  return xmpp_.PublishVCard(vcard);
}

void CKeluMessenger::NotifyBuddyInfoChanged(const Hux::CStringW& jid) {
  if (ui_) ui_->OnBuddyInfoChanged(jid);
}

bool CKeluMessenger::IsVCardStale(Hux::Time vcardTime, Hux::Time now) {
  return vcardTime.is_null() || (now - vcardTime).InMilliseconds() > kVCardStaleMinutes * 60 * 1000;
}

int CKeluMessenger::RefreshBuddyVCardIfStale(const Hux::CStringW& jid, int force) {
  if (jid.IsEmpty()) return 0;
  if (!GetBuddyWithJID(jid, 0, 1) && !GetOrAddBuddy(jid)) return 0;
  const int opened = data_.BeginTransaction();
  auto* buddy = dynamic_cast<CKeluBuddy*>(GetBuddyWithJID(jid, 0, 1));
  int result = 0;
  if (buddy) {
    if (force || IsVCardStale(buddy->GetVCardTime(), Hux::Time::Now())) xmpp_.RequestVCard(jid);
    result = 1;
  }
  if (opened) data_.EndTransaction();
  return result;
}

int CKeluMessenger::DownloadBuddyAvatar(const Hux::CStringW& jid) {
  auto* buddy = host_ && !jid.IsEmpty() ? dynamic_cast<CKeluBuddy*>(GetBuddyWithJID(jid, 0, 1)) : nullptr;
  if (!buddy) return 0;
  if (!buddy->GetStoredAvatarPath().IsEmpty()) return 1;
  const Hux::CStringW url = buddy->GetAvatarUrl();
  if (url.IsEmpty()) return 0;
  for (const auto& [requestId, running] : avatarDownloads_) {
    if (running == jid) return 1;
  }
  // The jid becomes a file name only when it is one safe component (no separator, no "..").
  const Hux::CStringW path = BuildPicturePath(jid);
  if (path.IsEmpty()) return 0;
  Hux::CStringW requestId;
  if (!host_->DownloadFile(url, path, 0, requestId) || requestId.IsEmpty()) return 0;
  avatarDownloads_[requestId] = jid;
  return 1;
}

}  // namespace ns_kelu_messager
