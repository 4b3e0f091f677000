// Web-service results that decide something before they reach their consumer: the messenger token, the
// own picture, name and profile, account settings, the server text pair and sticker additions. A result
// answering a request is taken only when its id is the one that request was given.

#include "messenger_files/file_transfer_info.h"
#include "app/pt_app.h"
#include "hux/vcard_file.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/messenger.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "qv_webservice/login_profile.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Event ids sent through OnPTAppEvent. A name update raises two of them, kUIEventNameUpdated with
// the result code and then kUIEventProfileChanged with the same code.
constexpr int kUIEventProfileChanged = 9;
constexpr int kUIEventPictureUploaded = 46;
constexpr int kUIEventNameUpdated = 47;
// The vCard file of the signed-in user's picture upload is named as for this login type.
constexpr int kVCardLoginTypeForUpload = 97;
// Equals 0x40. OnFetchProfileResult tests this bit before and after storing a profile to notice a
// change.
constexpr int64_t kOption2Bit6 = int64_t{1} << 6;
// The meeting processes' update kind for changed options.
constexpr int kLoginInfoOptionsChanged = 4;

// The kinds OnAccountSettingResult can store. A result of another kind changes no account data but
// is still reported to the user interface.
constexpr int kAccountSettingText58 = 1;
constexpr int kAccountSettingUserString = 2;
constexpr int kAccountSettingToken = 3;

}  // namespace

using WsValue = QV_webservice::Value;

// The answer to the messenger-token requests (messenger slot 12 and the micro-service's request).
void CQVPTApp::OnMessengerSessionResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& text) {
  // Slot 0 is the one RequestXmppToken fills, so its answer is recognised here. It is held by
  // reference because the Empty() below must clear the member itself.
  Hux::CStringW& pending = pendingWebRequestIds_[0];
  if (code == 0 && !pending.IsEmpty() && requestId == pending) {
    // The text has to be in the account manager before the connection starts. Clearing the id
    // afterwards means a repeated answer no longer matches and goes to the next branch instead of
    // connecting again.
    accountManager_->SetStampedString(text);
    messenger_->ConnectXmpp(0);
    pending.Empty();
  } else if (code == 0) {
    // A success whose id is not the pending one only stores its text; it neither starts a
    // connection nor touches the pending id.
    accountManager_->SetAccountText(text);
  } else {
    messenger_->RestartXmppLogin(code);
  }
  messenger_->ReportSessionPolicy(requestId, code);
}

// The casts check nothing: the caller must pass a pointer to a QV_webservice::BaseRequest, and
// both values are narrowed to int.
void CQVPTApp::PassSinkResult50ToMessenger(const void* record, WsValue a, WsValue b) {
  // The record is the finished end-to-end request the module hands back.
  auto* request = const_cast<QV_webservice::BaseRequest*>(static_cast<const QV_webservice::BaseRequest*>(record));
  messenger_->PassWebResultToE2E(request, static_cast<int>(a), static_cast<int>(b));
}

// A matching answer uses up the pending id, stores a changed picture address and starts the
// download of the large picture. The user interface is told the code even when the upload failed
// or the address is unchanged.
void CQVPTApp::OnUploadPictureResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int code,
                                     IQVXLoginProfile* profile) {
  // The test for an empty id matters: with no upload pending the stored id is empty too, and an
  // answer without an id would otherwise compare equal to it.
  if (requestId.IsEmpty() || requestId != pendingPictureUploadId_ || !webService_) return;
  pendingPictureUploadId_.Empty();
  if (code == 0 && profile) {
    const Hux::CStringW url = profile->GetAvatarUrl();
    // The small address serves as the mark of the current picture, so an answer naming the same
    // address causes no second download.
    if (!url.IsEmpty() && url != accountManager_->GetSmallAvatarUrl()) {
      ownAvatarPath_ = Hux::KLGetVCardFileName(kVCardLoginTypeForUpload, profile->GetUserId(), 0);
      accountManager_->SetAvatar(url, localFile);
      // Read back only after SetAvatar has handed over the new address; the download below uses
      // this value, so the two steps must keep their order.
      ownAvatarUrl_ = accountManager_->GetLargeAvatarUrl();
      webService_->StartDownload(ownAvatarUrl_, ownAvatarPath_, 0, ownAvatarDownloadId_);
    }
  }
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventPictureUploaded, code);
}

// Takes only the answer to the pending name update, stores what the profile carries and leaves
// stored values alone where the profile has nothing.
void CQVPTApp::OnProfileUpdated(const Hux::CStringW& requestId, int code, IQVXLoginProfile* profile) {
  if (requestId.IsEmpty() || requestId != pendingNameUpdateId_) return;
  pendingNameUpdateId_.Empty();
  if (code == 0 && profile) {
    const Hux::CStringW first = profile->GetFirstName();
    const Hux::CStringW last = profile->GetLastName();
    const Hux::CStringW name = profile->GetNameText();
    // One filled part is enough for the pair to win: first "Ann" with an empty last name stores
    // ("Ann", ""). The single name text is used only when both parts are empty.
    if (!first.IsEmpty() || !last.IsEmpty()) {
      accountManager_->SetStoredNamePair(first, last);
    } else if (!name.IsEmpty()) {
      accountManager_->SetStoredNameText(name);
    }
    const Hux::CStringW primary = profile->GetDisplayName();
    if (!primary.IsEmpty()) accountManager_->SetStoredPrimaryString(primary);
  }
  if (uiSink_) {
    // Sent after the stores above, so a listener that reads the account on these events finds the
    // new names. Failures are reported as well, through the code.
    uiSink_->OnPTAppEvent(kUIEventNameUpdated, code);
    uiSink_->OnPTAppEvent(kUIEventProfileChanged, code);
  }
}

// A fetch of the own profile; a profile of another user changes nothing.
void CQVPTApp::OnFetchProfileResult(WsValue, int code, IQVXLoginProfile* profile) {
  if (code != 0 || !profile) return;
  if (profile->GetUserId() != accountManager_->GetUserId()) return;
  const Hux::CStringW url = profile->GetAvatarUrl();
  // The address is compared before SaveProfileToStore runs below, so that the profile is measured
  // against what the account held until now.
  if (url != accountManager_->GetSmallAvatarUrl()) {
    // A profile without a picture address, when one was stored, clears the own picture file
    // instead of downloading.
    if (url.IsEmpty()) {
      SetMyAvatarFile(Hux::CStringW());
    } else if (webService_) {
      ownAvatarUrl_ = url + u"?type=large";
      ownAvatarPath_ = Hux::KLGetVCardFileName(profile->GetLoginType(), profile->GetUserId(), 0);
      webService_->StartDownload(ownAvatarUrl_, ownAvatarPath_, 0, ownAvatarDownloadId_);
    }
  }
  // Must be read before SaveProfileToStore, since the comparison below needs the old state. For
  // example, 0x40 before and 0 after counts as a change: the meeting processes are informed, but
  // the web images are not refreshed because the bit went off.
  const bool bit6Before = (accountManager_->GetOption2Bit6Mask() & kOption2Bit6) != 0;
  accountManager_->SaveProfileToStore(profile);
  const bool bit6After = (accountManager_->GetOption2Bit6Mask() & kOption2Bit6) != 0;
  if (bit6Before != bit6After) {
    if (bit6After) RefreshMeetingWebImages();
    // Declared outside the call so that the text GetWebServiceText works on lives until the
    // broadcast has returned.
    Hux::CStringW credential;
    confInstanceMgr_->BroadcastPTLoginInfo(kLoginInfoOptionsChanged, accountManager_->GetOptionWord1(),
                                           IsMessengerEnabled(), GetWebServiceText(credential),
                                           accountManager_->GetOptionWord2());
  }
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventProfileChanged, 0);
}

void CQVPTApp::OnPendingRequestResult22(const Hux::CStringW& requestId, WsValue a, WsValue) {
  if (requestId.IsEmpty() || requestId != pendingIface2Op24Id_) return;
  if (uiSink_) uiSink_->OnPendingRequestResult(static_cast<int>(a));
}

// Text is stored only for code 0 and when it is not empty, so an empty answer never wipes a stored
// value. The user interface gets the result in every case, with its code and kind.
void CQVPTApp::OnAccountSettingResult(WsValue a, int code, int kind, const Hux::CStringW& text) {
  if (code == 0 && !text.IsEmpty()) {
    if (kind == kAccountSettingText58) {
      accountManager_->SetProfileText58(text);
    } else if (kind == kAccountSettingUserString) {
      accountManager_->SetStringIfIdMatches(accountManager_->GetUserId(), 1, text);
    } else if (kind == kAccountSettingToken) {
      accountManager_->SetStoredTokenForLoginType(text);
    }
  }
  if (uiSink_) uiSink_->OnAccountSettingResult(static_cast<int>(a), code, kind, text.c_str());
}

void CQVPTApp::PassSinkResult70ToMessenger(const Hux::CStringW& requestId, WsValue result, const Hux::CStringW& jid) {
  messenger_->OnResolveBuddyReply(requestId, static_cast<int>(result), jid);
}

void CQVPTApp::OnMetricsUploadResult(const Hux::CStringW& requestId, int result) {
  if (metricsCollector_) metricsCollector_->OnUploadResult(requestId, result);
}

// Packs the answer into a FileTransferInfo marked as an own sticker-add request, because the
// sticker manager takes the outcome of an addition in that form through its callback interface.
void CQVPTApp::OnStickerWebResult(const Hux::CStringW& text, int32_t a, int32_t b) {
  if (!stickerMgr_) return;
  FileTransferInfo info;
  info.resultFlag = FileTransferInfo::kSourceOwnRequest;
  info.kind = FileTransferInfo::kKindStickerAdd;
  info.requestId = text;
  info.firstValue = a;
  info.secondValue = b;
  static_cast<ns_kelu_messager::StickerOperationCallBack*>(stickerMgr_.get())->OnAddDone(info);
}

void CQVPTApp::OnServerTextResult(WsValue, int code, const WideTextPair* pair) {
  // The pair is copied into the member, so the cache does not depend on the caller's pointer. A
  // failed result leaves the earlier pair in place, while the user interface still receives the
  // code and possibly a null pair.
  if (code == 0 && pair) cachedTextPair_ = *pair;
  if (uiSink_) uiSink_->OnServerTextResult(code, const_cast<WideTextPair*>(pair));
}

// ---- The chat micro-service's questions ----

void CQVPTApp::GetXmppUserId(Hux::CStringW& out) { out = accountManager_->GetXmppUserId(); }

// The return value is a status, not a yes or no: 0 means a token was written to out, 1 means out
// is empty.
int CQVPTApp::GetXmppToken(Hux::CStringA& out) {
  out = messenger_->GetXmppTokenText();
  return out.IsEmpty() ? 1 : 0;
}

// Starts a token request whose id is kept in slot 0, where OnMessengerSessionResult looks for it.
// Without the web service it returns 0 and leaves requestId as it was.
int CQVPTApp::RequestXmppToken(Hux::CStringW& requestId) {
  if (!webService_) return 0;
  const int result =
      webService_->Iface2()->RequestMessengerToken(accountManager_->GetXmppUserId(), pendingWebRequestIds_[0]);
  requestId = pendingWebRequestIds_[0];
  return result;
}

int CQVPTApp::CheckMessengerValue(intptr_t, intptr_t value) {
  return messenger_->CheckXmppValue(static_cast<int>(value));
}
