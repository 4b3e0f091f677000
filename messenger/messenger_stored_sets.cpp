// The server's answers about the id sets and the five-value setting kept in the user's private storage,
// the periodic sync of sets B and C and the session marks, and the signature text. The sets, their rows
// and sync states are the data store's; the ids of set A and the five-value setting are only taken in.

#include "hux/number.h"
#include "hux/time.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"

namespace ns_kelu_messager {

namespace {
constexpr int kMaxSignatureLength = 240;
}  // namespace

int32_t CKeluMessenger::OnIdSetAFetched(int32_t code, const std::vector<Hux::CStringW>& list) {
  data_.OnIdSetAFetched(code, list);
  return 0;
}

int32_t CKeluMessenger::OnIdSetAVersion(int32_t code) {
  data_.OnIdSetAResult(code);
  return 0;
}

int32_t CKeluMessenger::OnIdSetBFetched(int32_t code, const std::vector<Hux::CStringW>& list) {
  data_.OnIdSetBFetched(code, list);
  return 0;
}

int32_t CKeluMessenger::OnIdSetBVersion(int32_t code) {
  data_.OnIdSetBResult(code);
  return 0;
}

int32_t CKeluMessenger::OnIdSetCFetched(int32_t code, const std::vector<Hux::CStringW>& list) {
  data_.OnIdSetCFetched(code, list);
  return 0;
}

int32_t CKeluMessenger::OnIdSetCVersion(int32_t code) {
  data_.OnIdSetCResult(code);
  return 0;
}

int32_t CKeluMessenger::OnFiveValueSettingFetched(int32_t code, const std::vector<Hux::CStringW>& values) {
  int kind = 0;
  if (values.empty() || !Hux::StringToInt(values[0], &kind)) return 0;
  data_.OnFiveValueSettingFetched(code, kind);
  return 0;
}

int32_t CKeluMessenger::OnFiveValueSettingVersion(int32_t code) {
  data_.OnFiveValueSettingResult(code);
  return 0;
}

void CKeluMessenger::SyncStoredSets(Hux::Time now) {
  SyncIdSetB(now);
  SyncIdSetC(now);
  SyncSessionMarks(now);
}

int CKeluMessenger::SetMySignature(const Hux::CStringW& text, int value) {
  if (text.GetLength() > kMaxSignatureLength) return 0;
  IKeluBuddy* myself = GetMyself();
  if (myself && myself->GetSignature() == text) return 1;
  return xmpp_.SetStatusText(text, value) ? 1 : 0;
}

int32_t CKeluMessenger::ForwardClientFlagEvent(const Hux::CStringW& value, int32_t flag) {
  if (ui_) ui_->OnXmppEvent92(value, flag);
  return 0;
}

// The chat client's questions to the host's web service; the host's answer goes back to the client.
int32_t CKeluMessenger::CallHostWebServiceIface4Op2(const Hux::CStringA& url,
                                                    std::vector<qvx_xmpp::ProxyRecord>& proxies) {
  return host_ ? host_->CallWebServiceIface4Op2(url, proxies) : 0;
}

int32_t CKeluMessenger::CallHostWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) {
  return host_ ? host_->CallWebServiceIface4Op4(first, a, b, c, d) : 0;
}

}  // namespace ns_kelu_messager
