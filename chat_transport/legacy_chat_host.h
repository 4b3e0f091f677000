#pragma once
// What the legacy social-network chat (its manager and the PT data helper) needs of the application object.
// The application implements it; tests pass a recording double. Null-safe at every caller.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/xmpp_sinks.h"

class CQVPTDataHelper;

class ILegacyChatHost {
 public:
  // The application's current data helper (it may be replaced, so callers ask each time).
  virtual CQVPTDataHelper* GetDataHelper() = 0;
  // UI events through the application's UI sink; HasUISink tells whether one is attached.
  virtual bool HasUISink() = 0;
  virtual void PostUIEvent(int id, int64_t value) = 0;
  virtual void PostUIItemEvent(int id, void* item) = 0;

  // Login-type tests of the signed-in account.
  virtual bool IsFacebookAccount() = 0;
  virtual bool IsGoogleAccount() = 0;
  // E-mail, SSO and the two Pellway accounts keep no legacy buddy list to sort.
  virtual bool SkipsBuddyListRefresh() = 0;

  // Connection state of the legacy chat as the application keeps it.
  virtual void EnterLoggedInState() = 0;
  virtual void EnterLoggedOutState() = 0;
  // Replaces the data helper with a fresh one (mode 0 or 2), carrying the login policy over. The caller must
  // not touch the old helper afterwards.
  virtual void RecreateDataHelper(int mode) = 0;
  virtual void SignOutSocialAccount() = 0;
  virtual void ReportDisconnect(const Hux::CStringW& category, const Hux::CStringW& code) = 0;
  virtual void PassThroughEvent2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) = 0;
  virtual void PassThroughEvent4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) = 0;
  virtual void SetOwnSocialIdentity(const Hux::CStringW& jid, const Hux::CStringW& name) = 0;

  // Parses a meeting invitation out of a chat text and dispatches it; answers the handler's value.
  virtual int HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& senderJid,
                                   const Hux::CStringW& senderName) = 0;
  // Starts downloading `url` to `localPath`; true when started.
  virtual bool StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath) = 0;
  // Local avatar file of a social-network id (empty when none can be made).
  virtual Hux::CStringW GetVCardFileName(const Hux::CStringW& socialId) = 0;
  // A message's read state changed: the data helper refreshes its list later.
  virtual void ScheduleDataHelperRefresh() = 0;

 protected:
  ~ILegacyChatHost() = default;
};
