#include <algorithm>

#include "chat_transport/muc_mgr.h"
#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"

// What the XMPP session asks for at login, the user's own presence and buddy vCard requests.

namespace ns_kelu_messager {

namespace {
constexpr int32_t kXmppPort = 443;
// The store always opens accounts through ApplyUserInfo as account type 1.
constexpr int kAccountTypeOpened = 1;
constexpr int32_t kXmppLoggedIn = 0;

// Login outcomes the host's web service hears of as well.
bool HostHearsLoginCode(int32_t code) {
  return code == 7 || code == 9 || code == 10 || code == 18 || code == 19;
}

}  // namespace

int CKeluMessenger::MapPresenceToXmppValue(int presence) {
  switch (presence) {
    case 0: return 5;
    case 2: return 3;
    case 3: return 0;
    case 4: return 4;
    default: return 2;
  }
}

int32_t CKeluMessenger::GetXmppServerAddress(Hux::CStringW* host, int32_t* port) {
  if (!host_) return 0;
  Hux::CStringW domain;
  host_->GetXmppDomain(domain, kAccountTypeOpened);
  if (host) *host = domain;
  if (port) *port = kXmppPort;
  return 1;
}

int32_t CKeluMessenger::IsProfileStampOld() { return host_ ? host_->IsProfileStampOlderThanADay() : 0; }

int32_t CKeluMessenger::GetXmppLoginCredentials(Hux::CStringW* userJid, Hux::CStringW* password) {
  if (!host_) return 0;
  // The session asks for its own jid with every message it receives: the secret is read only when asked for.
  if (password) {
    password->Empty();
    host_->GetMyAccountText(*password, kAccountTypeOpened);
  }
  if (userJid) {
    userJid->Empty();
    host_->GetMyMessengerIdOrPhone(*userJid, kAccountTypeOpened);
  }
  return 1;
}

int64_t CKeluMessenger::GetMessengerClientCode() { return host_ ? host_->GetMessengerClientCode() : 0; }

Hux::CStringW CKeluMessenger::GetMyResource() {
  if (data_.Account().account_type == 0) return Hux::CStringW();
  return data_.GetMyResourceName();
}

int64_t CKeluMessenger::GetReservedLoginValue() { return 0; }

int32_t CKeluMessenger::GetInitialPresence() {
  int presence = kPresenceAvailable;
  if (IsBusyInMeeting(0)) {
    presence = kPresenceBusy;
  } else if (myPresence_ != 0) {
    presence = myPresence_;
  }
  data_.SetMyPresence(presence);
  return MapPresenceToXmppValue(presence);
}

int32_t CKeluMessenger::GetPresenceStatusText(Hux::CStringW* text) {
  Hux::CStringW stored;
  data_.GetMyStatusText(stored);
  if (text) *text = stored;
  return 1;
}

int32_t CKeluMessenger::GetRosterGroupNames(Hux::CStringW* text) {
  if (!text) return 0;
  text->Empty();
  for (const Hux::CStringW& name : rosterGroupNames_) *text += name + u";";
  return 1;
}

int32_t CKeluMessenger::GetMyClientPolicy(Hux::CStringW* text) {
  if (!text) return 0;
  int mode = host_ && host_->GetPolicyBit60() ? 2 : 0;
  Hux::CStringW clientId = host_ ? host_->GetClientGUID() : Hux::CStringW();
  *text = u"e2e:";
  *text += mode == 1 ? u"optional" : mode == 2 ? u"force" : u"none";
  if (!clientId.IsEmpty()) *text += Hux::CStringW(u";cid:") + clientId;
  return 1;
}

int32_t CKeluMessenger::GetGroupBuddiesSyncSession(Hux::CStringW* syncId) {
  if (!syncId) return 0;
  syncId->Empty();
  return data_.GetSyncSessionId(*syncId);
}

int32_t CKeluMessenger::FillClientInfo(qvx_xmpp::LoginParam* param) {
  if (host_ && param) host_->FillClientInfo(*param);
  return 0;
}

int32_t CKeluMessenger::IsBusyInMeeting(int32_t value) { return host_ ? host_->IsBusyInMeeting(value) : 0; }

int CKeluMessenger::GetMyPresence() {
  if (!xmpp_.IsLoggedIn()) return 0;
  int state = kPresenceAvailable;
  if (!data_.GetMyPresence(&state)) state = kPresenceAvailable;
  return state;
}

int32_t CKeluMessenger::OnXmppLoggedIn(int32_t code, const Hux::Time& serverTime, const Hux::CStringA& text) {
  if (!serverTime.is_null()) Hux::Time::MM_InitWithServerTime(serverTime);
  if (!text.IsEmpty()) xmppTokenText_ = text;
  perLogin_.clear();
  if (code == kXmppLoggedIn) {
    contactCache_.ResetRefreshValue();
    // Group requests sent before the connection was re-established are answered first, with code 10.
    muc_.FailPendingRequests();
    // vCards still waited for are asked again, then the end-to-end control messages the server never confirmed
    // go out again, before the own vCard is asked for.
    data_.OnXmppLoggedIn();
    e2e_.OnXmppLoggedIn();
    Hux::CStringW me = GetMyJID();
    if (!me.IsEmpty() && !xmpp_.RequestVCard(me)) Hux::LogWarning("messenger", "The own vCard could not be asked for");
    if (pendingBatch_) pendingBatch_->ClearStartTime();
    // Texts that waited for the connection go out now, not at the next sweep, which may come after their expiry.
    resendQueue_.SendWaiting(Hux::Time::Now());
    StartArchiveCatchUp();
    // The rooms of the stored groups: the server keeps no room presence across a connection.
    muc_.EnterStoredRooms();
  } else {
    data_.OnXmppLogout();
    readState_.Clear();
    // History requests the connection took with it are reported lost.
    historySyncHolder_.OnXmppDisconnected();
    // So are group requests: no answer comes for them on this connection.
    muc_.FailPendingRequests();
  }
  if (ui_) ui_->OnXmppLoggedIn(code);
  if (host_ && HostHearsLoginCode(code)) host_->CallWebServiceIface4Op8(code);
  return 0;
}

}  // namespace ns_kelu_messager
