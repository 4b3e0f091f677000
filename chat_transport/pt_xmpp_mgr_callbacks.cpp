// What the legacy chat client reports: connection, roster, presence and messages; and the avatar refresh runs.
#include <memory>

#include "chat_transport/avatar_cache_index.h"
#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "hux/format.h"

namespace {

// Google presence collapses to offline (0), extended away (2), online (3) or unknown (5).
int MapGooglePresence(int state) {
  // States 0, 1 and 4 all come out as 0 while 2 and 3 pass unchanged, so a raw 4 reads as offline
  // and a raw 7 as 5.
  if (state == 0 || state == 1 || state == 4) return 0;
  if (state == 2 || state == 3) return state;
  return 5;
}

}  // namespace

// ---- Connection ----

void CQVXPTXmppMgr::ClearConnectionFlags() {
  // disconnected_ is left alone here because the handlers set it differently: 0 after a login or a
  // failed login, 1 after a disconnect.
  stateWordA_ = 0;
  rosterReceived_ = 0;
}

int32_t CQVXPTXmppMgr::OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) {
  // Ends the run of failures. OnDisconnected compares this delay with kReportFromSeconds, so a
  // stale value could turn a single later drop into a reported long retry.
  reconnect_.lastDelay = 0;
  if (HasUISink()) {
    host_->EnterLoggedInState();
    PostEvent(kEventLoginState, kStateLoggedIn);
  }
  disconnected_ = 0;
  ClearConnectionFlags();
  return 0;
}

int32_t CQVXPTXmppMgr::OnLoginFailed(int32_t code) {
  if (HasUISink()) {
    PostEvent(kEventLoginFailed, code);
    host_->RecreateDataHelper(2);
  }
  disconnected_ = 0;
  ClearConnectionFlags();
  return 0;
}

int32_t CQVXPTXmppMgr::OnConnectProgress(int32_t state) {
  // The range check keeps progress apart from the other events: 1 to 3 become 18 to 20, while a 4
  // would give 21, which is kEventReconnectDue.
  if (state >= 1 && state <= 3 && host_) host_->PostUIItemEvent(kEventConnectProgressBase + state, nullptr);
  return 0;
}

void CQVXPTXmppMgr::ReportDisconnect(int type) {
  if (!host_) return;
  const Hux::CStringW code = Hux::FormatW(u"%d", type);
  // Accounts that are neither Facebook nor Google report nothing.
  if (host_->IsFacebookAccount())
    host_->ReportDisconnect(u"FBChat", code);
  else if (host_->IsGoogleAccount())
    host_->ReportDisconnect(u"GChat", code);
}

int32_t CQVXPTXmppMgr::OnDisconnected(int32_t type, uint32_t) {
  if (host_) host_->EnterLoggedOutState();
  int value = kStateDisconnected;
  // An ended session signs the social account out and arms no reconnect timer.
  if (type == kDisconnectSessionEnded) {
    if (host_) host_->SignOutSocialAccount();
    value = kStateSessionEnded;
  } else if (type == kDisconnectLoginFailure) {
    // Leaves early, so a login failure posts kEventLoginFailed instead of a login state, arms no
    // timer and ends with disconnected_ at 0.
    return OnLoginFailed(0);
  } else {
    ArmReconnect();
    // Read after ArmReconnect. With a last delay of 3 the UI just gets kStateDisconnected; from 6
    // on the drop is also reported, the state becomes kStateLongRetry and the data helper is
    // recreated.
    if (reconnect_.lastDelay >= kReportFromSeconds) {
      ReportDisconnect(type);
      value = kStateLongRetry;
      if (host_) host_->RecreateDataHelper(0);
    }
  }
  if (HasUISink()) PostEvent(kEventLoginState, value);
  disconnected_ = 1;
  ClearConnectionFlags();
  return 0;
}

int32_t CQVXPTXmppMgr::OnHostWebServiceCall2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) {
  if (host_) host_->PassThroughEvent2(url, proxies);
  return 0;
}

int32_t CQVXPTXmppMgr::OnHostWebServiceCall4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (host_) host_->PassThroughEvent4(first, a, b, c, d);
  return 0;
}

// ---- Roster ----

int32_t CQVXPTXmppMgr::OnRosterReceived() {
  // Set before the roster manager is looked up, so IsRosterReceived answers 1 even when there is
  // no manager to read from.
  rosterReceived_ = 1;
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  if (!roster) return 0;
  Hux::CStringW ownJid;
  std::set<Hux::CStringW> jids;
  std::vector<qvx_xmpp::RosterItemParam> items;
  roster->ReadRoster(&ownJid, &jids, &items);
  if (CQVPTDataHelper* helper = Helper()) {
    std::vector<std::unique_ptr<LegacyRosterItem>> mirrored;
    mirrored.reserve(items.size());
    for (const auto& item : items) mirrored.push_back(std::make_unique<LegacyRosterItem>(item));
    // Ownership of the mirrored items passes to the helper. The list in items is untouched, so the
    // size test below still counts the whole roster.
    helper->RebuildFromRoster(ownJid, std::move(mirrored));
  }
  // Posted after the rebuild, so a UI that reads the buddy list on this event finds the new one.
  PostEvent(kEventRosterReceived, 0);
  // Forced, because an avatar run less than a minute ago would otherwise suppress this one. Longer
  // rosters are left to the batched runs.
  if (items.size() <= kAvatarBatch && host_ && host_->IsFacebookAccount()) RefreshAvatars(true);
  return 0;
}

int32_t CQVXPTXmppMgr::OnBuddiesUpdated(const std::vector<qvx_xmpp::RosterItemParam>& items) {
  CQVPTDataHelper* helper = Helper();
  if (items.empty() || !helper) return 3;
  for (const auto& item : items) {
    CQVXBuddyItem* created = helper->AddRosterItem(std::make_unique<LegacyRosterItem>(item));
    // Nothing is refreshed when the helper hands back no buddy. The forced refresh also applies
    // the avatar path the buddy already has.
    if (created) RefreshBuddyAvatar(created, 1, Hux::Time::Now());
  }
  return 0;
}

int32_t CQVXPTXmppMgr::OnBuddyRemoved(const Hux::CStringW& jid) {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->RemoveRosterBuddies(jid) : 3;
}

int32_t CQVXPTXmppMgr::OnBuddyNameChanged(const Hux::CStringW& jid, const Hux::CStringW& name) {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->RenameRosterBuddies(jid, name) : 3;
}

int32_t CQVXPTXmppMgr::OnBuddyRecord(const qvx_xmpp::RosterItemParam& item) {
  CQVPTDataHelper* helper = Helper();
  if (!helper || item.jid.IsEmpty()) return 3;
  helper->ApplyBuddyRecord(item.jid, item.value, item.name);
  return 0;
}

int32_t CQVXPTXmppMgr::OnBuddyAdded(const Hux::CStringW& jid) {
  CQVPTDataHelper* helper = Helper();
  if (!helper) return 0;
  if (LegacyRosterItem* item = helper->FindRosterItem(jid)) helper->SetSubscriptionState(jid, item->GetSubscription());
  return 0;
}

int32_t CQVXPTXmppMgr::OnBuddyDeleted(const Hux::CStringW& jid) {
  if (CQVPTDataHelper* helper = Helper()) helper->DeleteSubscribedBuddies(jid);
  return 0;
}

int32_t CQVXPTXmppMgr::OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW&) {
  if (CQVPTDataHelper* helper = Helper()) helper->AddSubscription(jid);
  return 0;
}

int32_t CQVXPTXmppMgr::OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW&) {
  if (CQVPTDataHelper* helper = Helper()) helper->WithdrawSubscription(jid);
  return 0;
}

// ---- Presence ----

int32_t CQVXPTXmppMgr::OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                                  const qvx_xmpp::PresenceResourceRecord& status) {
  CQVPTDataHelper* helper = Helper();
  if (!helper) return 3;
  // Only Google states are collapsed: a raw 4 is stored as 0 for a Google account and handed on as
  // 4 for the others.
  const int presence = host_ && host_->IsGoogleAccount() ? MapGooglePresence(state) : state;
  bool fetchAvatar = false;
  CQVXBuddyItem* buddy = helper->ApplyPresence(jid, resource, presence, status.statusText, &fetchAvatar);
  if (buddy && fetchAvatar) RefreshBuddyAvatar(buddy, 1, Hux::Time::Now());
  return 0;
}

int CQVXPTXmppMgr::HandleBuddyInformation(const Hux::CStringW& jid, const Hux::CStringW& value,
                                          const Hux::CStringW& name) {
  // An empty value ends the call before the name is looked at, so a name arriving without an
  // avatar value is dropped.
  if (value.IsEmpty()) return 0;
  CQVPTDataHelper* helper = Helper();
  LegacyRosterItem* item = helper ? helper->FindRosterItem(jid) : nullptr;
  if (!item) return 3;
  if (host_ && host_->IsGoogleAccount() && !name.IsEmpty()) item->SetDisplayName(name);
  return helper->SetBuddyInfo(jid, value);
}

int32_t CQVXPTXmppMgr::OnBuddyInformation(const Hux::CStringW& jid, const Hux::CStringW& info) {
  // The empty name leaves the roster item's display name as it is.
  return HandleBuddyInformation(jid, info, Hux::CStringW());
}

int32_t CQVXPTXmppMgr::OnOwnPresence(int32_t, const Hux::CStringW& text) {
  if (host_) host_->SetOwnSocialIdentity(text, Hux::CStringW());
  return 0;
}

// ---- Messages ----

int32_t CQVXPTXmppMgr::OnIMMessage(const qvx_xmpp::IMMessageParam& message) {
  if (message.type == qvx_xmpp::kMessageTypeError) return 1;
  CQVPTDataHelper* helper = Helper();
  // Messages marked as outgoing and sent from the own jid are dropped before filing; the mark
  // alone or the jid alone is not enough.
  if (helper && message.outgoingMark == 1 && message.from.CompareNoCase(helper->GetOwnJid()) == 0) return 0;
  int answer = 0;
  // Only subtype 0 is offered to the application as a possible invitation. Its answer travels with
  // the message into FileMessage; other subtypes are filed with 0.
  if (message.subType == 0 && host_) {
    IQVXBuddyItem* buddy = helper ? helper->FindBuddy(message.from, Hux::CStringW()) : nullptr;
    answer = host_->HandleInvitationText(message.body, message.from, buddy ? buddy->GetDisplayName() : message.from);
  }
  if (helper) helper->FileMessage(message, answer, false);
  return 0;
}

int32_t CQVXPTXmppMgr::OnMessageState(const Hux::CStringW& jid, int32_t state) {
  CQVPTDataHelper* helper = Helper();
  if (!helper) return 3;
  // The record lives on the stack, so the pointer given to the helper is valid only until this
  // handler returns.
  MessageStateRecord record{jid, state};
  helper->OnMessageState(&record);
  return 0;
}

// ---- Avatars ----

int CQVXPTXmppMgr::RefreshAvatars(bool force) {
  CQVPTDataHelper* helper = Helper();
  if (!helper) return 0;
  const Hux::Time now = Hux::Time::Now();
  // A clock set back also counts as due; otherwise runs would stop until the time passed the old
  // stamp again.
  const bool due = lastAvatarRun_.is_null() || force || now < lastAvatarRun_ ||
                   now - lastAvatarRun_ >= Hux::TimeDelta::FromMinutes(1);
  if (!due) return 1;
  // Forced runs move the stamp too, so the next unforced run waits a full minute after them.
  lastAvatarRun_ = now;
  const int count = helper->GetBuddyCount();
  if (count < static_cast<int>(kAvatarBatch)) {
    for (int i = 0; i < count; ++i) RefreshBuddyAvatar(helper->GetBuddyAt(i), 0, now);
    return 1;
  }
  // The cursor carries over between runs. With 120 buddies the first run takes 0 to 49, the second
  // 50 to 99, and the third 100 to 119 before resetting to -1. The count is read again at each
  // step, so the index stays within a list that has shrunk.
  for (size_t step = 0; step < kAvatarBatch; ++step) {
    if (++avatarCursor_ >= helper->GetBuddyCount()) {
      avatarCursor_ = -1;
      break;
    }
    RefreshBuddyAvatar(helper->GetBuddyAt(avatarCursor_), 0, now);
  }
  return 1;
}

int CQVXPTXmppMgr::RefreshBuddyAvatar(IQVXBuddyItem* buddy, int force, Hux::Time now) {
  if (!buddy) return 0;
  // Copies: the buddy-information handling below may touch the buddy.
  const Hux::CStringW jid = buddy->GetJid();
  const Hux::CStringW localPath = buddy->GetLocalAvatarPath();
  const Hux::CStringW url = buddy->GetAvatarUrl();
  // Feeds the known local path through the same handling as reported buddy information; an empty
  // path changes nothing.
  if (force) HandleBuddyInformation(jid, localPath, buddy->GetDisplayName());
  if (host_ && host_->IsFacebookAccount()) {
    AvatarCacheIndex* index = GetAvatarCacheIndex();
    // A file the index considers fresh counts as success without a download. Without an index the
    // download is attempted each time.
    if (index && !index->NeedsRefresh(localPath, now, 0)) return 1;
    if (url.IsEmpty() || localPath.IsEmpty()) return 0;
    return host_->StartDownload(url, localPath) ? 1 : 0;
  }
  if (host_ && host_->IsGoogleAccount() && client_) {
    // The picture is only requested here. The answer is 1 whether or not a presence manager was
    // there to ask.
    if (qvx_xmpp::IQVXXmppPresenceMgr* presence = PresenceMgr()) presence->RequestVCard(jid);
  }
  return 1;
}
