#pragma once
// The messenger's end-to-end context: the signed-in identity, the activity watch and the trusted
// authorities. As built it is a shell: the host crypto service offers none of the operations the context
// needs (digest, encrypt, key pairs), so no protection key is derived, no certificate loads and the context
// is never ready. Until the end-to-end subsystem is built it answers: Protect/Unprotect 0, sends 30 (not
// ready) where the send path asks readiness, 5 without a crypto service, otherwise 31 (no session key) or 33
// (crypto failure) as each operation documents. The activity watch and the set-up bookkeeping are real.
// Main thread only.

#include <string>
#include <vector>

#include "e2e/e2e_data_protector.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger/message_send_record.h"
#include "qvx_xmpp/message_payloads.h"

class IE2ECryptoService;

namespace ns_kelu_messager {

class IMessengerE2ESink;

// End-to-end result codes.
inline constexpr int kE2EOk = 0;
inline constexpr int kE2EIncomplete = 1;
inline constexpr int kE2EBadInput = 5;
inline constexpr int kE2ENotReady = 30;
inline constexpr int kE2ENoKey = 31;
inline constexpr int kE2ECryptoFailed = 33;

class CMSGE2EContext : public IE2EDataProtector, public ISendE2E {
 public:
  CMSGE2EContext();
  virtual ~CMSGE2EContext();
  CMSGE2EContext(const CMSGE2EContext&) = delete;
  CMSGE2EContext& operator=(const CMSGE2EContext&) = delete;

  // Set-up and teardown.
  void Setup(IE2ECryptoService* crypto, IMessengerE2ESink* sink);
  int SetTrustedCAList(const std::vector<std::string>& pemList);
  // Sign-in: resets the per-account state. 1 for an empty jid (signed out), 0 without crypto service or
  // when the authorities cannot be handed to it.
  int Init(const Hux::CStringW& jid, const Hux::CStringW& resource, const Hux::CStringW& osUserId,
           const Hux::CStringW& clientGuid, const Hux::CStringW& deviceId, int intervalMinutes);
  // 1 when a stored key pair was loaded.
  int LoadMyCert();
  void Stop();

  // Activity watch: stamps nothing while the interval is 0; a null time stamps now.
  void SetLastActiveTime(Hux::Time time);
  // True, restarting the period, when the interval has passed since the last activity or the clock went back.
  bool IsIdleIntervalOver(Hux::Time now);

  // IE2EDataProtector.
  int Protect(const std::string& in, std::string* out, int mode) override;
  int Unprotect(const std::string& in, std::string* out, int mode) override;

  // ISendE2E (the send path).
  int IsReady() override;
  void StampActive() override { SetLastActiveTime(Hux::Time()); }
  int CheckSessionKeys(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& members) override;
  int EncryptFile(const Hux::CStringW& sessionId, Hux::CStringW* fileKey, qvx_xmpp::E2EActionParam* header) override;
  int EncryptWithKey(const std::string& plain, const Hux::CStringW& key, std::string* out) override;
  int EncryptMessageBody(const Hux::CStringW& sessionId, const Hux::CStringW& body,
                         qvx_xmpp::E2EActionParam* header) override;
  int PrepareKeyHeader(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam* header,
                       const Hux::CStringW& keyId) override;
  int BindSessionKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId) override;

  // The receive path: 0 with the text, 37 when the key was requested, other codes on failure.
  int DecryptMessageBody(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                         const qvx_xmpp::E2EActionParam& payload, Hux::CStringW* text, int requireReady);

  // Read-only views for the host and the tests.
  bool HasCryptoService() const { return crypto_ != nullptr; }
  bool HasSink() const { return sink_ != nullptr; }
  const Hux::CStringW& Jid() const { return jid_; }
  int IntervalMinutes() const { return interval_; }
  size_t TrustedCACount() const { return caList_.size(); }

 private:
  IE2ECryptoService* crypto_ = nullptr;
  IMessengerE2ESink* sink_ = nullptr;
  int interval_ = 0;
  Hux::Time lastActive_;
  Hux::CStringW jid_;
  Hux::CStringW resource_;
  Hux::CStringW clientGuid_;
  std::vector<std::string> caList_;
};

}  // namespace ns_kelu_messager
