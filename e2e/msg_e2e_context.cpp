#include "e2e/msg_e2e_context.h"

#include "e2e/messenger_e2e_sink.h"

namespace ns_kelu_messager {

CMSGE2EContext::CMSGE2EContext() = default;
CMSGE2EContext::~CMSGE2EContext() = default;

void CMSGE2EContext::Setup(IE2ECryptoService* crypto, IMessengerE2ESink* sink) {
  crypto_ = crypto;
  sink_ = sink;
}

int CMSGE2EContext::SetTrustedCAList(const std::vector<std::string>& pemList) {
  caList_ = pemList;
  return 1;
}

int CMSGE2EContext::Init(const Hux::CStringW& jid, const Hux::CStringW& resource, const Hux::CStringW&,
                         const Hux::CStringW& clientGuid, const Hux::CStringW&, int intervalMinutes) {
  interval_ = intervalMinutes;
  lastActive_ = Hux::Time::Now();
  jid_ = jid;
  resource_ = resource;
  clientGuid_ = clientGuid;
  if (!crypto_) return 0;
  if (jid.IsEmpty()) return 1;
  // The service cannot take trusted authorities yet, which counts as a refusal.
  return 0;
}

// No stored key pair can be read without the sink's database interface.
int CMSGE2EContext::LoadMyCert() { return 0; }

void CMSGE2EContext::Stop() {
  sink_ = nullptr;
  crypto_ = nullptr;
  caList_.clear();
}

void CMSGE2EContext::SetLastActiveTime(Hux::Time time) {
  if (interval_ == 0) return;
  lastActive_ = time.is_null() ? Hux::Time::Now() : time;
}

bool CMSGE2EContext::IsIdleIntervalOver(Hux::Time now) {
  if (lastActive_.is_null() || interval_ == 0) return false;
  const int64_t minutes = (now - lastActive_).InMinutes();
  if (now >= lastActive_ && minutes < interval_) return false;
  lastActive_ = now;
  return true;
}

// No protection key can be derived (the service has no digest) and the service has no cipher: every
// protection is refused, so nothing is stored in a form that could not be read back later.
int CMSGE2EContext::Protect(const std::string&, std::string*, int) { return 0; }
int CMSGE2EContext::Unprotect(const std::string&, std::string*, int) { return 0; }

// Ready needs a valid own certificate, which nothing here can load.
int CMSGE2EContext::IsReady() { return 0; }

int CMSGE2EContext::CheckSessionKeys(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>&) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  return kE2ENotReady;
}

int CMSGE2EContext::EncryptFile(const Hux::CStringW& sessionId, Hux::CStringW*, qvx_xmpp::E2EActionParam*) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  return kE2ENoKey;
}

int CMSGE2EContext::EncryptWithKey(const std::string& plain, const Hux::CStringW& key, std::string*) {
  if (plain.empty() || key.IsEmpty()) return kE2EBadInput;
  return kE2ECryptoFailed;
}

int CMSGE2EContext::EncryptMessageBody(const Hux::CStringW& sessionId, const Hux::CStringW&,
                                       qvx_xmpp::E2EActionParam*) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  return kE2ENoKey;
}

int CMSGE2EContext::PrepareKeyHeader(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam*,
                                     const Hux::CStringW&) {
  if (sessionId.IsEmpty()) return kE2EBadInput;
  return kE2EIncomplete;  // no key record for the session
}

int CMSGE2EContext::BindSessionKey(const Hux::CStringW&, const Hux::CStringW&) {
  return kE2EBadInput;  // no session entry
}

int CMSGE2EContext::DecryptMessageBody(const Hux::CStringW&, const Hux::CStringW& sessionId,
                                       const qvx_xmpp::E2EActionParam&, Hux::CStringW*, int) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  return kE2ENotReady;
}

}  // namespace ns_kelu_messager
