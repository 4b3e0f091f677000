/*
 * Adapts the application to ILegacyChatHost, the interface that the CQVPTApp constructor passes to
 * the data helper and the legacy chat manager. Being a nested class, it may use the application's
 * private members. The application keeps it in legacyChatHost_, declared ahead of those two
 * objects so that it is destroyed after them.
 */
#pragma once
// The application as the legacy social-network chat's host.

#include "app/pt_app.h"
#include "chat_transport/legacy_chat_host.h"

class CQVPTApp::LegacyChatHostImpl : public ILegacyChatHost {
 public:
  explicit LegacyChatHostImpl(CQVPTApp& app) : app_(app) {}

  CQVPTDataHelper* GetDataHelper() override;
  bool HasUISink() override;
  void PostUIEvent(int id, int64_t value) override;
  void PostUIItemEvent(int id, void* item) override;
  bool IsFacebookAccount() override;
  bool IsGoogleAccount() override;
  bool SkipsBuddyListRefresh() override;
  void EnterLoggedInState() override;
  void EnterLoggedOutState() override;
  void RecreateDataHelper(int mode) override;
  void SignOutSocialAccount() override;
  void ReportDisconnect(const Hux::CStringW& category, const Hux::CStringW& code) override;
  void PassThroughEvent2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) override;
  void PassThroughEvent4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override;
  void SetOwnSocialIdentity(const Hux::CStringW& jid, const Hux::CStringW& name) override;
  int HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& senderJid,
                           const Hux::CStringW& senderName) override;
  bool StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath) override;
  Hux::CStringW GetVCardFileName(const Hux::CStringW& socialId) override;
  void ScheduleDataHelperRefresh() override;

  // Returns a reference into the adapter, so a caller that needs the text beyond the adapter's
  // life or a later change must copy it.
  const Hux::CStringW& GetSocialId() const { return socialId_; }

 private:
  // Not owned: the adapter must not outlive the application.
  CQVPTApp& app_;
  Hux::CStringW socialId_;
};
