// Stored-account queries, the legacy chat's avatar refresh and the profile's schedule-for list and option
// bits, as the user interface and the facade reach them.

#include "app/pt_app.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "kelu_data/account_store.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"

namespace {

constexpr int32_t kAccountType3 = 3;

bool Bit(int64_t word, int bit) { return ((static_cast<uint64_t>(word) >> bit) & 1u) != 0; }

}  // namespace

// Without a stored account the fresh record's defaults answer (value 14 is 0, value 16 is 1).
int CQVPTApp::IsAccountValue16Zero(int) {
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue16 == 0 ? 1 : 0;
}
int CQVPTApp::IsAccountType3() {
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue14 == kAccountType3 ? 1 : 0;
}
int CQVPTApp::GetAccountValue14() {
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue14;
}
int CQVPTApp::GetStoredWebTokens(Hux::CStringW& a, Hux::CStringW& b) {
  return accountManager_->GetStoredWebTokens(a, b);
}

int CQVPTApp::RefreshXmppBuddyAvatar(IQVXBuddyItem* buddy, int value) {
  if (!ptXmppMgr_) return 0;
  return ptXmppMgr_->RefreshBuddyAvatar(buddy, value, Hux::Time::Now());
}

int CQVPTApp::GetScheduleForUserCount() { return accountManager_->GetScheduleForUserCount(); }
int CQVPTApp::GetScheduleForUser(AccountUserItem& out, int index) {
  return accountManager_->GetScheduleForUser(index, out);
}
int CQVPTApp::IsProfileOptionBit28() { return Bit(accountManager_->GetOptionWord1(), 28) ? 1 : 0; }

// The Google calendar operations carry the Google-linked account first and an out text that is not read.
QV_webservice::IKeluGoogleAPI* CQVPTApp::CalendarAPI() { return webService_ ? webService_->GetGoogleAPI() : nullptr; }
intptr_t CQVPTApp::CallCalendarAPIOp3(intptr_t a) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp3(accountManager_->GetGoogleLinkedString(), a, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp4(const Hux::CStringW& text) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp4(accountManager_->GetGoogleLinkedString(), text, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp5(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp5(accountManager_->GetGoogleLinkedString(), a, b, c, d, e, f, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp6(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                                      intptr_t g) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp6(accountManager_->GetGoogleLinkedString(), a, b, c, d, e, f, g, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp7(intptr_t a, intptr_t b) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp7(accountManager_->GetGoogleLinkedString(), a, b, out) : 0;
}

IQVXPTUserProfile* CQVPTApp::GetUserProfile() { return accountManager_.get(); }
