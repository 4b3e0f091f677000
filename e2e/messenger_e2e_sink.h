#pragma once
// What the end-to-end context asks of the messenger: its stores and request service, sending an E2E
// payload, the session's members and settings, and the notices the context raises.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/message_payloads.h"

namespace QV_webservice {
class IWebServiceIface9;
}

namespace ns_kelu_messager {

class IKeluBuddyContainer;
class IMessengerE2EDBAPI;

class IMessengerE2ESink {
 public:
  virtual IKeluBuddyContainer* GetBuddyContainer() = 0;
  virtual IMessengerE2EDBAPI* GetE2EDBAPI() = 0;
  virtual QV_webservice::IWebServiceIface9* GetWebRequestService() = 0;
  // 1 when the payload went out; the message id names it for the server's answer.
  virtual int SendE2EStanza(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload,
                            Hux::CStringW* messageId) = 0;
  virtual void NotifySessionKeyState(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, int state,
                                     int code) = 0;
  virtual void OnE2EKeyResult(const Hux::CStringW& keyId, const Hux::CStringW& owner, int code) = 0;
  virtual void OnE2EUndecryptableNotice(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                        const Hux::CStringW& senderJid, int code) = 0;
  virtual void OnE2EInvitationDone(const Hux::CStringW& sessionId) = 0;
  // The two values go to the host's web service unchanged; 1 when it answered nonzero.
  virtual int CallHostWebServiceIface2Op26(int64_t a, int64_t b) = 0;
  // A key or certificate arrived: messages kept undecrypted may open now.
  virtual void RetryPendingDecryption() = 0;
  virtual void OnE2EKeyBound(int ok, const Hux::CStringW& sessionId, const Hux::CStringW& keyId) = 0;
  virtual void OnE2EKeyQueryResult(const Hux::CStringW& keyId, int found, const Hux::CStringW& sessionId,
                                   int delivered) = 0;
  // The session's member jids (a one-to-one session: the peer).
  virtual std::vector<Hux::CStringW> GetGroupMembersForE2E(const Hux::CStringW& sessionId) = 0;
  // Minutes.
  virtual int GetE2ECertLifetime() = 0;
  virtual int GetE2EKeyRefreshPeriod() = 0;
  // True when the chat server has sent the account's end-to-end policy text.
  virtual int HasE2EPolicyText() = 0;

 protected:
  ~IMessengerE2ESink() = default;
};

}  // namespace ns_kelu_messager
