// The meeting manager's call-out: phones someone into the active meeting through the call-out client,
// created on the first call with the meeting's call servers, and turns the client's statuses into event 8.
#include <cstring>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "qv_webservice/meeting_item.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"

namespace {

// A call of type 2 into a meeting with this option bit always goes out with option 0.
constexpr int64_t kCallTypeTwoOptionBit = 0x400;
// Proxy texts this long or longer are left empty.
constexpr size_t kMaxProxyText = 64;

std::string Utf8(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

std::vector<callout::CallOutServerEntry> Entries(const std::vector<CallOutServerText>& servers) {
  std::vector<callout::CallOutServerEntry> out;
  out.reserve(servers.size());
  for (const CallOutServerText& s : servers) out.push_back({Utf8(s.name), Utf8(s.address)});
  return out;
}

// The limit counts UTF-8 bytes, not characters: 63 bytes are copied, 64 are not. No terminator is
// added, and the rest of the field keeps what it held.
void CopyProxyText(const Hux::CStringW& text, char (&field)[256]) {
  const std::string bytes = Utf8(text);
  if (bytes.size() < kMaxProxyText) std::memcpy(field, bytes.data(), bytes.size());
}

}  // namespace

// Leaves the output untouched when no meeting is active. An active meeting with no servers still
// returns 1, with an empty list.
int CKLPTMeetingMgr::GetCallOutServers(std::vector<Hux::CStringW>& out) {
  MeetingItem* item = host_->GetActiveMeetingItem();
  if (!item) return 0;
  out = item->GetCallOutServerList();
  return 1;
}

// Creates no client when both server lists are empty, so a later StartCallOut tries again. The
// manager registers itself as the sink, so the client must not outlive it.
int CKLPTMeetingMgr::InitCallOutClient(MeetingItem* item) {
  const std::vector<CallOutServerText> primary = item->GetCallOutPrimaryServers();
  const std::vector<CallOutServerText> secondary = item->GetCallOutSecondaryServers();
  if (primary.empty() && secondary.empty()) return 0;
  callOutClient_ = callout::CreateCallOutClient();
  if (!callOutClient_) return 0;
  // Reset before Init, so that a status reported during Init is not overwritten.
  calling_ = false;
  callOutStatus_ = 0;
  return callOutClient_->Init(Entries(primary), Entries(secondary), this) == callout::kCallOutOk ? 1 : 0;
}

int CKLPTMeetingMgr::StartCallOut(const CallOutRequest& request) {
  MeetingItem* item = host_->GetActiveMeetingItem();
  if (!item) return 0;
  if (!callOutClient_) InitCallOutClient(item);
  if (!callOutClient_) return 0;
  int option = request.option;
  // The rule changes the local copy, not the request. Value 1 here becomes 0 in the record through
  // the mapping below.
  if (request.callType == 2 && (item->GetOptionWord() & kCallTypeTwoOptionBit)) option = 1;

  callout::CallOutRequestRecord record;
  // Types other than 1 and 2 are sent as 0.
  record.callType = request.callType == 1 || request.callType == 2 ? request.callType : 0;
  record.text1 = Utf8(request.text1);
  record.text2 = Utf8(request.dialString);
  record.text3 = Utf8(request.text3);
  record.text4 = std::to_string(item->GetMeetingNumber());
  record.text5 = Utf8(item->GetPassword());
  // Options 0 and 1 swap places and any other value becomes 2, so 0 is sent as 1, 1 as 0 and 7 as
  // 2.
  record.option = option == 0 ? 1 : option == 1 ? 0 : 2;
  // CancelCall later uses the same currentCallId_, so one call is tracked at a time.
  if (callOutClient_->MakeCall(record, currentCallId_) != callout::kCallOutOk) return 0;
  calling_ = true;
  return 1;
}

// Returns 1 whenever a client exists, even with no call in progress; the client is asked to cancel
// only while calling_ is set.
int CKLPTMeetingMgr::HangUpCallOut() {
  if (!callOutClient_) return 0;
  if (calling_) callOutClient_->CancelCall(currentCallId_);
  calling_ = false;
  return 1;
}

IQVPTMeetingHelper* CKLPTMeetingMgr::ReleaseCallOutClient() {
  // The hang-up has to come first, as it needs the client that is destroyed next. Clearing the
  // pointer lets the next StartCallOut create a new one.
  HangUpCallOut();
  if (callOutClient_) callout::DestroyCallOutClient(callOutClient_);
  callOutClient_ = nullptr;
  currentCallId_ = 0;
  return this;
}

void CKLPTMeetingMgr::OnCallOutStatus(int, int code, const std::string&) {
  // Status and call flag are updated before the event, so a handler that asks the manager sees the
  // new state.
  callOutStatus_ = code;
  // Code 0 and codes from kCallOutNoServer upwards end the call; other codes leave the flag as it
  // is.
  if (code == 0 || code >= callout::kCallOutNoServer) calling_ = false;
  RaiseEvent(kMeetingEventCallOut, code, nullptr);
}

// Results 0 and 2 and an empty list all count as no proxy. Found proxies are appended, so entries
// already in the output stay.
bool CKLPTMeetingMgr::GetProxiesForUrl(const std::string& url, std::vector<callout::ProxyServerInfo>& out) {
  std::vector<ns_kelu_messager::ProxyRecord> proxies;
  const int result = host_->GetProxiesForUrl(Hux::CStringA(url), proxies);
  if (result == 0 || result == 2 || proxies.empty()) return false;
  for (const ns_kelu_messager::ProxyRecord& p : proxies) {
    callout::ProxyServerInfo info;
    // Types outside 1 to 4 are passed on as 0, but the entry is kept.
    info.type = p.type >= 1 && p.type <= 4 ? p.type : 0;
    info.port = p.port;
    CopyProxyText(p.host, info.host);
    CopyProxyText(p.user, info.user);
    CopyProxyText(p.password, info.password);
    out.push_back(info);
  }
  return true;
}
