// The application's side of the legacy social-network chat: the host its manager and data helper call.
#include <algorithm>

#include "app/legacy_chat_host_impl.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "hux/string_convert.h"
#include "maintenance/p2p_helper.h"
#include "messenger_store/messager_util.h"
#include "scheduling/invitation_dispatch.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {
// Lets the legacy chat reach the application through one host object, which mostly forwards each
// call to the application. The object keeps little of its own beyond the social id.
// RecreateDataHelper swaps the data helper while the application runs, carrying over its login
// policy and its place among the idle handlers. Chat login and loss are passed to the
// application's login state, which also tracks the web sign-in.
constexpr int kFacebookLoginType = 0;
}

// Created on the first call and owned by the application; later calls return the same object. It
// refers back to the application and must not outlive it.
ILegacyChatHost* CQVPTApp::LegacyChatHost() {
  if (!legacyChatHost_) legacyChatHost_ = std::make_unique<LegacyChatHostImpl>(*this);
  return legacyChatHost_.get();
}

// Mode 1 also forgets the stored login (a logout that drops the account), mode 0 asks the P2P helper for fresh
// network tests (a new connection), mode 2 only replaces the helper.
void CQVPTApp::RecreateDataHelper(int mode) {
  // The new helper is built while the old one still exists, so that the login policy can be copied
  // across.
  auto fresh = std::make_unique<CQVPTDataHelper>(LegacyChatHost());
  const auto& handlers = GetIdleHandlers();
  // The idle dispatch skips a handler removed during its pass, so this is safe inside the legacy chat's tick.
  const bool registered =
      dataHelper_ && std::find(handlers.begin(), handlers.end(), dataHelper_.get()) != handlers.end();
  if (dataHelper_) {
    *fresh->GetLoginPolicy() = *dataHelper_->GetLoginPolicy();
    // Must come before the assignment below, which deletes the old helper; the idle list would
    // otherwise keep a dangling pointer.
    RemoveIdleHandle(dataHelper_.get());
  }
  dataHelper_ = std::move(fresh);
  // A helper that was not yet registered stays so, because OnAfterInit adds it later and would
  // otherwise add it twice.
  if (registered) AddIdleHandle(dataHelper_.get());
  if (mode == 1) {
    accountManager_->ForgetStoredLogin();
  } else if (mode == 0 && p2pHelper_) {
    p2pHelper_->RequestTests();
  }
}

// The pointer is good only until the next RecreateDataHelper, which deletes the helper, so fetch
// it again rather than keep it.
CQVPTDataHelper* CQVPTApp::LegacyChatHostImpl::GetDataHelper() { return app_.dataHelper_.get(); }

bool CQVPTApp::LegacyChatHostImpl::HasUISink() { return app_.uiSink_ != nullptr; }

// Without a user interface sink the event is dropped, not queued.
void CQVPTApp::LegacyChatHostImpl::PostUIEvent(int id, int64_t value) {
  if (app_.uiSink_) app_.uiSink_->OnPTAppEvent(id, static_cast<intptr_t>(value));
}

void CQVPTApp::LegacyChatHostImpl::PostUIItemEvent(int id, void* item) {
  if (app_.uiSink_) app_.uiSink_->OnPTAppItemEvent(id, 0, item);
}

bool CQVPTApp::LegacyChatHostImpl::IsFacebookAccount() { return app_.IsLoginTypeFacebook() != 0; }
bool CQVPTApp::LegacyChatHostImpl::IsGoogleAccount() { return app_.IsLoginTypeGoogle() != 0; }

// The answer follows the stored login type at the time of the call, so it can change after a new
// sign-in.
bool CQVPTApp::LegacyChatHostImpl::SkipsBuddyListRefresh() {
  return app_.IsLoginTypeEmail() || app_.IsLoginTypeSSO() || app_.IsLoginType97() || app_.IsLoginType98();
}

// With the web sign-in already active, state 5 becomes 7; without it the state becomes 6.
void CQVPTApp::LegacyChatHostImpl::EnterLoggedInState() { app_.EnterLoginStateOnChatLogin(); }
// State 7 falls back to 5, so losing the chat does not end the web sign-in.
void CQVPTApp::LegacyChatHostImpl::EnterLoggedOutState() { app_.EnterLoginStateOnChatLoss(); }
void CQVPTApp::LegacyChatHostImpl::RecreateDataHelper(int mode) { app_.RecreateDataHelper(mode); }

void CQVPTApp::LegacyChatHostImpl::SignOutSocialAccount() {
  // The social-network sign-out itself belongs to the sign-in flows; the chat forgets its identity here.
  socialId_.Empty();
}

void CQVPTApp::LegacyChatHostImpl::ReportDisconnect(const Hux::CStringW& category, const Hux::CStringW& code) {
  app_.LogMonitorEvent0(category, Hux::CStringW(u"disconnect ") + code);
}

void CQVPTApp::LegacyChatHostImpl::PassThroughEvent2(const Hux::CStringA& url,
                                                     std::vector<qvx_xmpp::ProxyRecord>& proxies) {
  app_.CallWebServiceIface4Op2(url, proxies);
}

void CQVPTApp::LegacyChatHostImpl::PassThroughEvent4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) {
  app_.CallWebServiceIface4Op4(first, a, b, c, d);
}

// The id is replaced even by an empty one, while an empty name leaves the display name as it was.
void CQVPTApp::LegacyChatHostImpl::SetOwnSocialIdentity(const Hux::CStringW& jid, const Hux::CStringW& name) {
  socialId_ = jid;
  if (!name.IsEmpty() && app_.dataHelper_) app_.dataHelper_->SetOwnDisplayName(name);
}

int CQVPTApp::LegacyChatHostImpl::HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& senderJid,
                                                       const Hux::CStringW& senderName) {
  // The leading colons choose the free function; without them this method would call itself
  // without end.
  return ::HandleInvitationText(body, senderJid, senderName);
}

// The request id is dropped, so the caller learns only whether the download was started.
bool CQVPTApp::LegacyChatHostImpl::StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath) {
  Hux::CStringW requestId;
  return app_.DownloadFile(url, localPath, 0, requestId) != 0;
}

Hux::CStringW CQVPTApp::LegacyChatHostImpl::GetVCardFileName(const Hux::CStringW& socialId) {
  return app_.CallerAvatarPath(kFacebookLoginType, socialId);
}

void CQVPTApp::LegacyChatHostImpl::ScheduleDataHelperRefresh() {
  if (app_.dataHelper_) app_.dataHelper_->ScheduleRefresh(0);
}
