/*
 * These queries hand a meeting process values about the network, the machine, the stored account
 * and the name to join with. They write into the caller's out parameters and gather from the
 * peer-to-peer helper, the OS helpers, the account manager and the data helper. The return value
 * has no common meaning: for the network test and the stored login 1 means the values were
 * obtained, while the join-name query answers 0 on every path and its caller has to look at the
 * text.
 */
#include "app/pt_app.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/pt_data_helper.h"
#include "kelu_data/account_store.h"
#include "maintenance/os_helpers.h"
#include "maintenance/p2p_helper.h"
#include "signin/account_manager.h"

// Values a meeting process asks the application for through its manager.

int CQVPTApp::GetP2PTestInfo(int& outType, Hux::CStringW& out1, Hux::CStringW& out2, Hux::CStringW& out3,
                             uint16_t& outPort) {
  // Both lookups run before the results are combined, so the port mapping is still asked for when
  // the NAT test fails.
  int tested = p2pHelper_->GetNatType(outType);
  int mapped = p2pHelper_->GetUPnPInfo(out1, out2, out3, outPort);
  return tested && mapped ? 1 : 0;
}

int CQVPTApp::GetSystemInfo(Hux::CStringW& out) {
  Hux::CStringW osName;
  GetOSVersionName(osName);
  Hux::CStringW machine;
  GetMachineDescription(machine);
  // Appends to the caller's text instead of replacing it, giving "name;machine" only if the text
  // arrives empty.
  out += osName;
  out += u';';
  out += machine;
  return 1;
}

int CQVPTApp::GetAccountLoginInfo(Hux::CStringW& outUserId, Hux::CStringW& outKey, Hux::CStringW& outLoginKey,
                                  int& outLoginType) {
  UserAccountInfo info;
  // On 0 the four out parameters keep what the caller had in them.
  if (!accountManager_->ReadStoredAccount(info)) return 0;
  outUserId = info.userId;
  outKey = info.keyText;
  outLoginKey = info.LoginKey();
  outLoginType = info.loginType;
  return 1;
}

int CQVPTApp::GetJoinDisplayName(Hux::CStringW& out) {
  // Sources are tried in order and the first non-empty one wins: short name, stored account, then
  // the chat's own buddy item.
  out = accountManager_->GetShortName();
  if (!out.IsEmpty()) return 0;
  UserAccountInfo info;
  if (accountManager_->ReadStoredAccount(info)) {
    if (info.loginType != kSnsDeviceNamed && !info.keyText.IsEmpty()) {
      out = info.keyText;
      return 0;
    }
    if (info.loginType == kSnsDeviceNamed) {
      out = accountManager_->GetDeviceScreenName();
      if (out.IsEmpty()) out = info.keyText;
      if (!out.IsEmpty()) return 0;
    }
    // Reached by either kind of login once its own sources came out empty.
    out = info.google.text3.IsEmpty() ? info.google.email : info.google.text3;
    if (!out.IsEmpty()) return 0;
  }
  CQVPTDataHelper* helper = GetPTDataHelper();
  if (IQVXBuddyItem* own = helper ? helper->GetOwnItem() : nullptr) out = own->GetDisplayName();
  return 0;
}

int CQVPTApp::GetJoinDisplayNameSink(Hux::CStringW& out) { return GetJoinDisplayName(out); }
