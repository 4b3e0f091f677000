// Login success: the signed-in user's profile taken in, the per-user services renewed, messenger and
// meeting processes told.

#include "app/app_journal.h"
#include "meetings/crash_report.h"
#include "app/notification_setting_listener.h"
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/prop_sections.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/messenger.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "messenger_store/vaz_feature_hook.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/notification_setting_mgr_impl.h"
#include "hux/file.h"
#include "hux/format.h"
#include "hux/security_state.h"
#include "hux/vcard_file.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/login_profile.h"
#include "qv_webservice/web_service_api.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr char16_t kKeyCallInAreaCode[] = u"com.conf.selectedcallin.areacode";
// Stands in for identifying values in the crash report properties when the profile has the
// data-security bit set.
constexpr char16_t kMasked[] = u"XXX";
// Counted in char16_t units and applied only after the private parts of the address have been cut
// out.
constexpr int kLastNavURLMaxChars = 127;

// Bit 12 of the high half of the first option word.
constexpr int64_t kDataSecurityBit = int64_t{1} << 44;

}  // namespace

// Takes the profile of a finished login into the account store, then the avatar, then the crash
// report properties. The retry count is reset even when the result has no profile; everything
// after that needs both the data helper and a profile. The account store has to be filled first,
// because it reports whether the avatar changed and later supplies the large avatar address.
void CQVPTApp::OnLoginProfile(const LoginResult& loginResult) {
  if (!webService_) return;
  tokenRefreshRetryCount_ = 0;
  const LoginResult* result = &loginResult;
  if (!dataHelper_ || !result->profile) return;
  const IQVXLoginProfile* profile = result->profile;
  cachedTextPair_ = result->textPair;

  // Filled in by UpdateFromLoginProfile; it decides below whether a picture file already on disk
  // may still be used.
  int avatarChanged = 0;
  accountManager_->UpdateFromLoginProfile(profile, result->scheduleForUsers, result->listB, avatarChanged);
  SyncRoomSystemFlag();
  AppJournal("login: account filled and stored");
  accountManager_->SetProfileListC(result->listC);
  if (const QV_webservice::WebList* listD = profile->GetProfileList61()) accountManager_->SetProfileListD(*listD);
  // The old picture is cleared at once, so it is not kept for the new profile while a download is
  // still running.
  if (avatarChanged) SetMyAvatarFile(Hux::CStringW());

  // The test has to come before the narrowing to int: bit 44 does not fit into 32 bits and would
  // be lost.
  const int dataSecurity = (profile->GetOptionWord1() & kDataSecurityBit) ? 1 : 0;
  Hux::BAASecurity_Update(dataSecurity);

  const int32_t loginType = profile->GetLoginType();
  // For these two login types no picture is looked up or downloaded.
  if (loginType != kSnsNeverUsable && loginType != kSnsNone) {
    const Hux::CStringW avatarUrl = profile->GetAvatarUrl();
    if (avatarUrl.IsEmpty()) {
      if (avatarChanged) SetMyAvatarFile(Hux::CStringW());
    } else {
      const Hux::CStringW path = Hux::KLGetVCardFileName(loginType, profile->GetUserId(), 0);
      if (!path.IsEmpty()) {
        // A file on disk is reused only if the avatar is unchanged and the file has content. A
        // file of 0 bytes counts as missing and is downloaded again.
        if (!avatarChanged && Hux::CFileName::GetFileSize(path) > 0) {
          SetMyAvatarFile(path);
        } else {
          // The profile's own address only tells that there is a picture; the one downloaded is
          // the large version from the account manager. Address, target path and download id are
          // kept in members because the download outlasts this call.
          ownAvatarUrl_ = accountManager_->GetLargeAvatarUrl();
          ownAvatarPath_ = path;
          webService_->StartDownload(ownAvatarUrl_, path, 0, ownAvatarDownloadId_);
          AppJournal("login: avatar download");
        }
      }
    }
  }

  // With the bit set, neither the mail address nor the user id is read for the report; the mask
  // goes in instead. Otherwise an empty value is left out rather than written as empty.
  if (dataSecurity) {
    AddCrashReportProperty(u"mac_addr", kMasked, 0);
    AddCrashReportProperty(u"E-Mail", kMasked, 1);
    AddCrashReportProperty(u"USER", kMasked, 1);
    AddCrashReportProperty(u"Client ID", kMasked, 1);
  } else {
    const Hux::CStringW email = profile->GetEmail();
    if (!email.IsEmpty()) AddCrashReportProperty(u"E-Mail", email, 1);
    const Hux::CStringW userId = profile->GetUserId();
    if (!userId.IsEmpty()) {
      Hux::CStringW user;
      user.Format(u"user type:%d acc type:%d user id:%s", profile->GetUserType(), profile->GetAccountType(), userId);
      AddCrashReportProperty(u"USER", user, 1);
    }
  }
}

// Runs the numbered steps in an order that matters: old managers go before new ones come, the
// messenger is reset before it gets the user, and the managers are wired only after that. Without
// a profile the meeting processes get kind 1 with empty values, and nothing is renewed.
void CQVPTApp::OnLoginSuccess(IQVXLoginProfile* profile) {
  if (!profile) {
    confInstanceMgr_->BroadcastPTLoginInfo(1, 0, 0, Hux::CStringW(), 0);
    return;
  }
  // 1. Usage metrics, once per process.
  if (!metricsCollector_ && GetPolicyBit61() == 1) {
    // The app owns the collector while the other two get a raw pointer, so it must not be replaced
    // or freed while they can still use it. If the policy bit is not 1 at this login, the next
    // login tests it again.
    metricsCollector_ = std::make_unique<MetricsCacheCollector>();
    confInstanceMgr_->SetMetricsCollector(metricsCollector_.get());
    messenger_->SetMetricsCollector(metricsCollector_.get());
  }
  // 2. The previous user's managers go, their sync services out of the messenger's timer first.
  messenger_->DropSyncServices();
  stickerMgr_.reset();
  callHistoryMgr_.reset();
  notificationSettingMgr_.reset();
  // Running crawls are cancelled before their owner is destroyed. At the first login there is no
  // crawler yet, hence the test.
  if (linkCrawler_) linkCrawler_->CancelAll();
  linkCrawler_.reset();
  // 3. And come anew for this user.
  stickerMgr_ = std::make_unique<ns_kelu_messager::PrivateStickerMgrImp>();
  callHistoryMgr_ = std::make_unique<ns_kelu_messager::CallHistoryMgrImp>();
  notificationSettingMgr_ = std::make_unique<ns_im_notification::NotificationSettingMgrImpl>();
  // The listener outlives the manager, and a fresh manager knows no listeners, so it has to be
  // added again at each login.
  if (notificationSettingListener_) notificationSettingMgr_->AddSettingListener(notificationSettingListener_.get());
  linkCrawler_ = std::make_unique<ns_im_crawler::LinkCrawlerImpl>();
  AppJournal("login: per-user managers renewed");
  // 4.
  EnterLoginStateOnSuccess();
  AppJournal("login: state on success");
  // 5.
  RefreshServerAddresses();
  // 6. Phone numbers.
  const Hux::CStringW jid = profile->GetMessengerJid();
  const Hux::CStringW xmppUserId = profile->GetXmppUserId();
  // Read before SetPhoneNumberInfo stores this login's number, so it is the pending number as it
  // stood until now.
  Hux::CStringW pendingNumber = abContactsHelper_->GetPendingNumber();
  Hux::CStringW phoneText = profile->GetPhoneText42();
  abContactsHelper_->SetPhoneNumberInfo(profile->GetRegisteredPhone(), profile->GetPhoneCountryCode(), 1);
  // Both texts are dropped unless there is a jid and a phone text that differs from it. With jid
  // "a" and phone text "a", the messenger gets an empty name and an empty second text.
  if (jid.IsEmpty() || phoneText.IsEmpty() || jid == phoneText) {
    pendingNumber.Empty();
    phoneText.Empty();
  } else {
    abContactsHelper_->SetOwnerContext(Hux::CStringW());
  }
  // 7.
  accountManager_->SetMessengerJid(jid, xmppUserId);
  // 8. The messenger learns the user.
  MessengerUserInfo info;
  info.jid = jid;
  info.name = pendingNumber;
  info.secondText = phoneText;
  if (const QV_webservice::WebList* list = profile->GetProfileList53()) {
    for (const QV_webservice::WebListEntry& entry : *list) {
      // Only the first text of an entry is used as the group name; entries without texts are
      // skipped.
      if (!entry.texts.empty()) info.rosterGroupNames.push_back(entry.texts[0]);
    }
  }
  info.e2eEnabled = 1;
  info.e2eValue = profile->GetProfileValue63();
  info.policyValue = accountManager_->GetOption1Bit60Value();
  // The reset must precede ApplyMessengerUserInfo; the other way round it would hit the data just
  // handed over.
  messenger_->ResetForAccount();
  ApplyMessengerUserInfo(info);
  AppJournal("login: messenger ApplyUserInfo");
  // 9.
  InitFileContentMgrForUser();
  WireStickerMgr();
  LoadCallHistory();
  WireMessengerRequestService();
  WireNotificationSettingMgr();
  InitLinkCrawlerForUser();
  // 11. Every running meeting process learns the signed-in user.
  Hux::CStringW credential;
  // Kind 0 carries the signed-in user's data, unlike kind 1 above and kind 3 for a pushed profile.
  // GetWebServiceText returns a reference to credential, which therefore has to live until the
  // call is over.
  confInstanceMgr_->BroadcastPTLoginInfo(0, profile->GetOptionWord1(), IsMessengerEnabled(),
                                         GetWebServiceText(credential), profile->GetOptionWord2());
  AppJournal("login: meeting processes told");
  // 12.
  if (!jid.IsEmpty() && !xmppUserId.IsEmpty()) {
    // loggingIn_ is passed on here and cleared only in the next step; clearing it earlier would
    // make this argument 0 every time.
    messenger_->ConnectXmpp(loggingIn_);
    AppJournal("login: messenger connect");
  }
  // 13.
  loggingIn_ = 0;
  // 14.
  if (meetingMgr_) {
    meetingMgr_->ListMeetingsFromToday();
    meetingMgr_->ListMeetings();
    meetingMgr_->NotifyHistoryChanged();
    if (IsVazCustomized()) RunVazFeatureHook(8, this, profile);
  }
  // 15. Pre-scheduled meetings of the previous user are not this user's.
  confInstanceMgr_->ClearPreScheduledPoolAtLogin();
  AppJournal("login: pre-scheduled pool cleared");
  // 16.
  if (notificationMgr_) notificationMgr_->ConfigureChannels();
  // 17. Call-in area; "US" is the default and stored as empty.
  Hux::CStringW area = profile->GetCallInAreaCode();
  // The comparison ignores case: "us" becomes empty, "GB" stays "GB". The empty text is written as
  // well, so it replaces an area left by an earlier user.
  if (area.CompareNoCase(u"US") == 0) area.Empty();
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
    props->WriteText(kKeyCallInAreaCode, area.c_str(), Hux::kPropSectionKeluChat, 0);
  }
  // 18.
  InstallDesktopShortcutIfNeeded();
}

// An empty path clears the picture. Meeting processes are told only if the account store reports
// an update, while the data helper and the user interface are told each time.
void CQVPTApp::SetMyAvatarFile(const Hux::CStringW& path) {
  if (accountManager_->UpdateStoredAvatarFile(path)) {
    Hux::CStringW credential;
    confInstanceMgr_->BroadcastPTLoginInfo(0, accountManager_->GetOptionWord1(), IsMessengerEnabled(),
                                           GetWebServiceText(credential), accountManager_->GetOptionWord2());
  }
  if (dataHelper_) dataHelper_->SetOwnAvatarPath(path);
  if (uiSink_) uiSink_->OnPTAppEvent(12, 0);
}

// An empty name is ignored here, whereas SetMyAvatarFile takes an empty path as a request to
// clear.
void CQVPTApp::SetMyName(const Hux::CStringW& name) {
  if (name.IsEmpty()) return;
  accountManager_->SetStoredPrimaryString(name);
  if (dataHelper_) dataHelper_->SetOwnDisplayName(name);
  if (uiSink_) uiSink_->OnPTAppEvent(9, 0);
}

// Reads the stored account, replaces four account fields and writes it back, so the other stored
// fields keep their values.
void CQVPTApp::OnUserProfilePushed(IQVXLoginProfile* profile) {
  if (!profile || !webService_) return;
  UserAccountInfo info;
  if (!accountManager_->ReadStoredAccount(info)) return;
  // A push that belongs to another user must not overwrite the stored account.
  if (info.userId != profile->GetUserId()) return;
  info.accountText12 = profile->GetAccountText12();
  info.accountValue14 = profile->GetAccountValue14();
  info.accountValue15 = profile->GetAccountType();
  info.accountValue16 = profile->GetAccountValue16();
  accountManager_->WriteStoredAccount(info, 1);
  confInstanceMgr_->BroadcastPTLoginInfo(3, 0, 0, Hux::CStringW(), 0);
  if (uiSink_) uiSink_->OnPTAppEvent(48, 0);
}

// Returns 1 for a result that is not for the pending log request, 0 if there is no user interface,
// and otherwise the answer of the user interface.
int CQVPTApp::OnPendingRequestResult(const Hux::CStringW& requestId, int result) {
  // An empty id names no upload: the last one may have been refused before it had an id.
  if (requestId.IsEmpty() || requestId != pendingLogRequestId_) return 1;
  if (!uiSink_) return 0;
  return uiSink_->OnPTAppEvent(29, result);
}

void CQVPTApp::SetLastNavURLProperty(const Hux::CStringW& address) {
  if (address.IsEmpty()) return;
  // Query and fragment may carry codes and tokens; they never reach a crash report.
  Hux::CStringW recorded = address;
  for (char16_t mark : {u'#', u'?'}) {
    const int at = recorded.Find(mark);
    if (at >= 0) recorded = recorded.Left(at);
  }
  // So may the user info before the host ("user:secret@host").
  const int scheme = recorded.Find(u"://");
  if (scheme >= 0) {
    const int hostStart = scheme + 3;
    // The search starts behind "://", since its own slashes would otherwise end the host part too
    // early. An "@" in the path lies behind this end and is kept.
    int authorityEnd = recorded.Find(u'/', hostStart);
    if (authorityEnd < 0) authorityEnd = recorded.GetLength();
    // The last "@" counts, so a password that itself contains "@" is removed whole. Without any
    // "@" the result is -1, which is below hostStart, and nothing is cut.
    const int at = recorded.Left(authorityEnd).ReverseFind(u'@');
    if (at >= hostStart) recorded = recorded.Left(hostStart) + recorded.Mid(at + 1);
  }
  // Shortening comes last: done earlier, it could cut off the "@" and leave the user info
  // unrecognised in the text.
  if (recorded.GetLength() > kLastNavURLMaxChars) recorded = recorded.Left(kLastNavURLMaxChars);
  AddCrashReportProperty(u"Last_Nav_URL", recorded, 0);
}

Hux::CStringW CQVPTApp::GetMyUserIdText() {
  return dataHelper_ ? dataHelper_->GetOwnUserIdText() : Hux::CStringW();
}

// Returns its own argument so that it can be used inside an argument list. The text is emptied if
// there is no web service or no account interface.
Hux::CStringW& CQVPTApp::GetWebServiceText(Hux::CStringW& out) {
  QV_webservice::IWebServiceIface2* account = webService_ ? webService_->Iface2() : nullptr;
  out = account ? account->GetLoginInfoText() : Hux::CStringW();
  return out;
}

void CQVPTApp::ApplyMessengerUserInfo(const MessengerUserInfo& info) { messenger_->ApplyUserInfo(info); }
