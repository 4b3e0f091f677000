#include "e2e/e2e_requests.h"

#include "hux/string_convert.h"

namespace ns_kelu_messager {

void CActiveCertQueryRequest::AddUser(const Hux::CStringW& jid) { users[jid] = UserEntry(); }

void CActiveCertQueryRequest::AddUsers(const std::vector<Hux::CStringW>& jids) {
  for (const Hux::CStringW& jid : jids) AddUser(jid);
}

void CActiveCertQueryRequest::SetUserDevices(const Hux::CStringA& jid, const Hux::CStringA& version,
                                             const E2EDeviceMap& devices) {
  auto it = users.find(Hux::CStringW(Hux::Utf8ToUtf16(jid.view())));
  if (it == users.end()) return;
  it->second.devices = devices;
  it->second.version = Hux::CStringW(Hux::Utf8ToUtf16(version.view()));
}

bool SplitKeyCipher(const Hux::CStringA& text, Hux::CStringA* first, Hux::CStringA* second) {
  const size_t colon = text.str().find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.str().size()) return false;
  if (first) *first = Hux::CStringA(text.str().substr(0, colon));
  if (second) *second = Hux::CStringA(text.str().substr(colon + 1));
  return true;
}

Hux::CStringA JoinKeyCipher(const Hux::CStringA& first, const Hux::CStringA& second) {
  if (first.IsEmpty() || second.IsEmpty()) return Hux::CStringA();
  return first + ":" + second;
}

}  // namespace ns_kelu_messager
