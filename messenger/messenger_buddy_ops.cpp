// Reads of the signed-in user, buddies and chat sessions for the user interface, the deletion of a chat
// session with its data folder, and the address-book contacts the web service matched.
// As built: without the contact search data a JID that is not stored has no buddy; the cleared history
// is handed to SyncClearedHistory, which records it once the history sync exists.

#include <vector>

#include "chat_transport/avatar_cache_index.h"
#include "hux/file.h"
#include "hux/log.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/pointer_lists.h"
#include "messenger_files/file_paths.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"

namespace ns_kelu_messager {

namespace {

const Hux::CStringW& SharedEmpty() {
  static const Hux::CStringW empty;
  return empty;
}

}  // namespace

IKeluBuddy* CKeluMessenger::GetMyself() { return data_.GetMyself(); }

const Hux::CStringW& CKeluMessenger::GetHostProfileBlockA() {
  return host_ ? host_->GetProfileText37() : SharedEmpty();
}
const Hux::CStringW& CKeluMessenger::GetHostProfileBlockB() {
  return host_ ? host_->GetProfileText38() : SharedEmpty();
}
const Hux::CStringW& CKeluMessenger::GetHostProfileText() { return host_ ? host_->GetProfileText39() : SharedEmpty(); }

int CKeluMessenger::GetBuddyCount() { return data_.GetBuddyCount(); }
IKeluBuddy* CKeluMessenger::GetBuddyAt(int index) { return data_.GetBuddyAt(index); }
IKeluBuddy* CKeluMessenger::GetBuddyByEmail(const Hux::CStringW& email) { return data_.FindBuddyByEmail(email); }
IKeluBuddy* CKeluMessenger::GetBuddyByPhone(const Hux::CStringW& phone) { return data_.FindBuddyByPhone(phone); }

IKeluBuddyExt* CKeluMessenger::GetOrAddBuddy(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  if (IKeluBuddyExt* stored = data_.GetBuddy(jid, 0)) return stored;
  if (jid == GetMyJID()) return nullptr;
  // A contact found by the last search becomes a stored buddy.
  auto* found = dynamic_cast<CKeluBuddy*>(searchData_.FindResult(jid));
  if (!found) return nullptr;
  CKeluBuddy* stored = data_.AddOrUpdateBuddy(jid, found->GetEmail(), found->GetAvatarUrl(), found->GetFirstName(), found->GetLastName(),
                                               found->GetContactType(), found->GetSecondState(), Hux::CStringW(),
                                               found->GetPhoneNumber(), 0, 0);
  if (stored && found->HasLocalAvatar()) data_.SetBuddyLocalAvatar(jid, found->GetLocalAvatarPath());
  return stored;
}

void CKeluMessenger::StartAvatarDownload(const Hux::CStringW& jid, const Hux::CStringW& avatarUrl) {
  if (!host_ || jid.IsEmpty() || avatarUrl.IsEmpty()) return;
  for (const auto& [requestId, running] : avatarDownloads_)
    if (running == jid) return;
  // The JID becomes a file name only as one safe component of the avatar folder.
  const Hux::CStringW path = MakeFilePathInFolder(data_.GetUserDataPath(u"avatars", 1), jid);
  if (path.IsEmpty()) return;
  Hux::CStringW requestId;
  if (host_->DownloadFile(avatarUrl, path, 0, requestId) && !requestId.IsEmpty()) avatarDownloads_[requestId] = jid;
}

// ---- sessions

int CKeluMessenger::GetSessionListCount() { return data_.GetSessionListCount(); }
IKeluChatSession* CKeluMessenger::GetSessionListAt(int index) { return data_.GetSessionListAt(index); }

int CKeluMessenger::CollectGroupSessionsInIdSetB(std::vector<IKeluChatSession*>* out) {
  std::vector<CKeluChatSession*> sessions;
  if (!out || !data_.CollectGroupSessionsInIdSetB(sessions)) return 0;
  return AppendAs(sessions, out);
}

IKeluChatSession* CKeluMessenger::GetOrCreateSession(const Hux::CStringW& sessionId) {
  int created = 0;
  CKeluChatSession* session = data_.GetOrCreateSession(sessionId, &created);
  if (session && created && ui_) ui_->OnSessionListChanged();
  return session;
}

IKeluChatSession* CKeluMessenger::FindSession(const Hux::CStringW& sessionId) { return data_.FindSession(sessionId); }

int CKeluMessenger::GetTotalUnreadCount() { return data_.GetTotalUnreadCount(); }

int CKeluMessenger::GetMarkedUnreadCount() {
  if (!unreadAdaptor_) return 0;
  int total = 0;
  for (int i = 0; i < data_.GetSessionCount(); ++i)
    if (CKeluChatSession* session = data_.GetSessionAt(i)) total += session->CountMarkedUnread();
  return total;
}

int CKeluMessenger::DeleteSession(const Hux::CStringW& sessionId, int withGroup) {
  if (sessionId.IsEmpty()) return 0;
  auto* session = static_cast<CKeluChatSession*>(GetOrCreateSession(sessionId));
  if (!session) return 0;
  if (IsInIdSetB(sessionId)) SetIdSetBMember(sessionId, 0);
  SyncClearedHistory(session);
  session->ClearMarkedUnread();
  // The store frees the session below.
  int result;
  if (session->IsGroup()) {
    result = withGroup ? data_.DeleteGroup(sessionId) : data_.LeaveGroup(sessionId);
  } else {
    result = data_.DeleteSession(sessionId);
  }
  RemoveSessionFolder(sessionId);
  return result;
}

void CKeluMessenger::RemoveSessionFolder(const Hux::CStringW& sessionId) {
  // The id is a peer's text: it names a folder only as one safe component, and the delete never
  // reaches the user folder itself or anything outside it.
  const Hux::CStringW userFolder = data_.GetUserDataFolder(0);
  const Hux::CStringW path = data_.GetUserDataPath(sessionId, 0);
  if (userFolder.IsEmpty() || path.IsEmpty()) return;
  if (!Hux::IsPathInside(path, userFolder)) {
    Hux::LogWarning("messenger", "refused to remove a session folder outside the user folder");
    return;
  }
  if (Hux::CFileName::Exists(path) && !hux_fs_rmdirs(path.c_str()))
    Hux::LogWarning("messenger", "a deleted session's folder could not be removed");
}

// ---- contact data from the application

void CKeluMessenger::OnMatchedPhoneContacts(const std::vector<TenStringRecord>& profiles) {
  if (profiles.empty()) return;
  data_.BeginTransaction();
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  CMessengerBuddyGroup* addressBook = data_.GetAddressBookGroup();
  const Hux::Time now = Hux::Time::Now();
  for (const TenStringRecord& profile : profiles) {
    const Hux::CStringW& jid = profile.texts[kProfileJid];
    if (jid.IsEmpty()) continue;
    const Hux::CStringW& avatarUrl = profile.texts[kProfileAvatarUrl];
    CKeluBuddy* buddy =
        data_.AddOrUpdateBuddy(jid, profile.texts[kProfileEmail], avatarUrl, profile.texts[kProfileFirstName],
                               profile.texts[kProfileLastName], -1, 0, {}, {}, 1, 0);
    if (!buddy) continue;
    bool fetch = true;
    if (index && !index->NeedsRefresh(avatarUrl, now, 1)) {
      const Hux::CStringW local = buddy->GetLocalAvatarPath();
      fetch = local.IsEmpty() || Hux::CFileName::GetFileSize(local) <= 0;
    }
    if (fetch) StartAvatarDownload(jid, avatarUrl);
    if (addressBook) data_.AddBuddyToGroupIfNew(addressBook, buddy);
  }
  data_.EndTransaction();
  if (ui_) ui_->OnBuddyInfoChanged(Hux::CStringW());
}

}  // namespace ns_kelu_messager
