/*
 * Stands in for the application around the legacy chat code: most requests become text lines in
 * log, while downloads and refresh requests are kept apart in their own fields. A test sets
 * account, uiSink and invitationAnswer first, drives the code, then reads the records. The host
 * owns the data helper and hands it a pointer back to itself, so the helper must not outlive the
 * host.
 */
#pragma once
// A legacy-chat host that records what the manager and the data helper ask of the application.

#include <memory>
#include <string>
#include <vector>

#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"

class RecordingLegacyHost : public ILegacyChatHost {
 public:
  enum class Account { kFacebook, kGoogle, kEmail };

  RecordingLegacyHost() : helper(std::make_unique<CQVPTDataHelper>(this)) {}

  CQVPTDataHelper* GetDataHelper() override { return helper.get(); }
  bool HasUISink() override { return uiSink; }
  void PostUIEvent(int id, int64_t value) override { Log("event " + std::to_string(id) + " " + std::to_string(value)); }
  void PostUIItemEvent(int id, void*) override { Log("item " + std::to_string(id)); }
  bool IsFacebookAccount() override { return account == Account::kFacebook; }
  bool IsGoogleAccount() override { return account == Account::kGoogle; }
  bool SkipsBuddyListRefresh() override { return account == Account::kEmail; }
  void EnterLoggedInState() override { Log("logged in"); }
  void EnterLoggedOutState() override { Log("logged out"); }
  // The new helper is built before the old one is destroyed, and a pointer taken earlier from
  // GetDataHelper is dead after this call.
  void RecreateDataHelper(int mode) override {
    Log("recreate " + std::to_string(mode));
    helper = std::make_unique<CQVPTDataHelper>(this);
  }
  void SignOutSocialAccount() override { Log("sign out"); }
  void ReportDisconnect(const Hux::CStringW& category, const Hux::CStringW& code) override {
    Log("report " + Hux::ToUtf8String(category) + " " + Hux::ToUtf8String(code));
  }
  void PassThroughEvent2(const Hux::CStringA&, std::vector<qvx_xmpp::ProxyRecord>&) override { Log("pass 2"); }
  void PassThroughEvent4(void*, int64_t, int64_t, int64_t, int64_t) override { Log("pass 4"); }
  void SetOwnSocialIdentity(const Hux::CStringW& jid, const Hux::CStringW&) override {
    Log("own " + Hux::ToUtf8String(jid));
  }
  int HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& jid, const Hux::CStringW& name) override {
    Log("invitation from " + Hux::ToUtf8String(name) + " " + Hux::ToUtf8String(jid) + " \"" +
        Hux::ToUtf8String(body) + "\"");
    return invitationAnswer;
  }
  bool StartDownload(const Hux::CStringW& url, const Hux::CStringW& path) override {
    downloads.push_back(Hux::ToUtf8String(url) + " -> " + Hux::ToUtf8String(path));
    return true;
  }
  Hux::CStringW GetVCardFileName(const Hux::CStringW& id) override { return Hux::CStringW(u"/avatars/") + id; }
  void ScheduleDataHelperRefresh() override { ++refreshRequests; }

  // Lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    // Matches only at the start of a line, so "event 1" also finds "event 10 0"; end the id with a
    // space to single it out. An empty prefix returns the whole log.
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  void Log(std::string line) { log.push_back(std::move(line)); }

  Account account = Account::kFacebook;
  bool uiSink = true;
  int invitationAnswer = 7;
  int refreshRequests = 0;
  std::vector<std::string> log;
  std::vector<std::string> downloads;
  // Declared last so that log and the answers exist before the helper's constructor receives the
  // host pointer, and are destroyed after the helper.
  std::unique_ptr<CQVPTDataHelper> helper;
};
