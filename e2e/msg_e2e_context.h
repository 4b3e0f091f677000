#pragma once
// The messenger's end-to-end engine: the signed-in identity and its own certificate, the protection of
// locally kept secrets, the session keys of every chat session, the control messages that exchange them,
// message and file encryption, and the binding of keys on the message server. All cryptography goes
// through the host crypto service; the messenger is reached through IMessengerE2ESink. Main thread only.
// Split by family: msg_e2e_context.cpp (set-up, protection, own certificate), msg_e2e_session_keys.cpp,
// msg_e2e_control.cpp, msg_e2e_crypt.cpp, msg_e2e_binding.cpp.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_data_protector.h"
#include "e2e/e2e_records.h"
#include "e2e/e2e_requests.h"
#include "e2e/msg_device_list_mgr.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "e2e/message_send_record.h"
#include "qv_webservice/crypto_service.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

class IMessengerE2ESink;
class IMessengerE2EDBAPI;

// End-to-end result codes.
inline constexpr int kE2EOk = 0;
inline constexpr int kE2EIncomplete = 1;
inline constexpr int kE2ENoService = 3;
inline constexpr int kE2EBadInput = 5;
inline constexpr int kE2ENotReady = 30;
inline constexpr int kE2ENoKey = 31;
inline constexpr int kE2ECryptoFailed = 33;
inline constexpr int kE2EKeyPending = 37;

// Error codes of type-3 and type-4 replies.
inline constexpr int kE2EReplyWrapFailed = 3;
inline constexpr int kE2EReplyNotReady = 4;
inline constexpr int kE2EReplyNoEntry = 5;
inline constexpr int kE2EReplyNoKey = 6;

// The trusted authorities this installation carries: the PEM file "e2e-trusted-ca.pem" of the data
// directory (public certificates only); empty when there is none.
inline constexpr char kE2ETrustedCAFile[] = "e2e-trusted-ca.pem";
std::vector<std::string> LoadE2ETrustedAuthorities();

// The longest sealed preview taken: a 61,440-byte picture preview with its IV and tag, as base64 texts.
inline constexpr size_t kE2EMaxSealedPreviewBytes = 96 * 1024;

// A key whose time lies further than this ahead of the own clock never becomes a session's current key.
inline constexpr int kE2EKeyTimeAheadMinutes = 5;

// A bind the server refused is sent again at most this often in all.
inline constexpr int kE2EBindAttempts = 3;

class CMSGE2EContext : public IE2EDataProtector, public IMSGDeviceListObserver, public ISendE2E {
 public:
  CMSGE2EContext();
  virtual ~CMSGE2EContext();
  CMSGE2EContext(const CMSGE2EContext&) = delete;
  CMSGE2EContext& operator=(const CMSGE2EContext&) = delete;

  // ---- set-up, sign-in and the own certificate (msg_e2e_context.cpp)
  void Setup(IE2ECryptoService* crypto, IMessengerE2ESink* sink);
  // Virtual where the host program calls in from outside the module.
  virtual int SetTrustedCAList(const std::vector<std::string>& pemList);
  // 1 for an empty jid (signed out); 0 without crypto service or when the authorities are refused.
  int Init(const Hux::CStringW& jid, const Hux::CStringW& resource, const Hux::CStringW& osUserId,
           const Hux::CStringW& clientGuid, const Hux::CStringW& deviceId, int intervalMinutes);
  // 1 when a stored key pair was loaded.
  int LoadMyCert();
  void Stop();

  void SetLastActiveTime(Hux::Time time);
  bool IsIdleIntervalOver(Hux::Time now);

  int Protect(const std::string& in, std::string* out, int mode) override;
  int Unprotect(const std::string& in, std::string* out, int mode) override;

  int IsReady() override;

  // A new own key pair and certificate: the generation is recorded under an id and ends with
  // OnCertGenerationResult. The private key waits in the pending entry until the server registered it.
  virtual void BeginCertGeneration(const Hux::CStringW& generationId, const Hux::CStringA& privateKeyPem,
                                   const Hux::CStringA& password);
  virtual void OnCertGenerationResult(const Hux::CStringW& generationId, int failed, const Hux::CStringA& certificate);
  // A web-service result for the own-certificate record (sink result 50): a generation's outcome record names
  // the generation; it failed when the flag or its result code is not 0. Other records change nothing.
  void ApplyWebResult(const QV_webservice::BaseRequest* record, int flag, int value);
  int RegisterMyCert();
  int OnRegMyCertResponse(XMS_MyRegCertRequest* request);
  int RefreshMyDevices();
  int RefreshDevicesOf(const Hux::CStringW& jid);
  int QueryCertsOfUsers(const Hux::CStringA& subject, const std::vector<Hux::CStringW>& jids, int mode);
  void OnXmppLoggedIn();
  void RetryParkedKeyQueries();

  // ---- session keys (msg_e2e_session_keys.cpp)
  int CreateSessionKey(const Hux::CStringW& sessionId, int announce, const Hux::CStringW& keyId, int withIdentity);
  int EnsureSessionKey(const Hux::CStringW& sessionId, int force, int* created, int withIdentity);
  int PrepareSessionForSend(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& members);
  // The session's own sending key and current key end now, as when the refresh period has passed: the next
  // send makes and binds a new key. 0 when the session has no entry.
  virtual int RenewSessionKey(const Hux::CStringW& sessionId);
  int FindKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, E2ESessionKeyRecord* out);
  // The key of this id that belongs to the sender (what a body the sender wrote must open with).
  bool FindKeyOf(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, const Hux::CStringW& senderJid,
                 E2ESessionKeyRecord* out);
  int GetPeerCert(const Hux::CStringW& jid, const Hux::CStringW& deviceKey, E2EPeerCertRecord* record);
  void LoadSessionKeysIntoEntries(const std::vector<E2ESessionKeyRecord>& keys);

  // ---- control messages (msg_e2e_control.cpp)
  // senderJid: the bare jid the stanza came from (the claimed sender must equal it).
  int HandleControlMessage(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                           const Hux::CStringW& sessionId, int fromOwnDevice);
  int SendControlMessage(const E2EControlRecord& record);
  int SendContentMessage(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload);
  int HandleControlMessageResult(const Hux::CStringW& messageId, int success, Hux::CStringA* keyId);
  int InviteKeyExchange(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam* payload, const Hux::CStringW& keyId);
  // The message's session (group id, empty for one-to-one), sender, sender resource, id, key id and key owner.
  struct ReceivedMessageRef {
    Hux::CStringW groupId;
    Hux::CStringW senderJid;
    Hux::CStringW senderResource;
    Hux::CStringW senderDevice;
    Hux::CStringW messageId;
    Hux::CStringW keyId;
    Hux::CStringA keyOwner;
    int flags = 0;
  };
  int RequestKeyForMessage(const ReceivedMessageRef& message);
  int SendUndecryptableNotice(const ReceivedMessageRef& message);

  // ---- message and file encryption (msg_e2e_crypt.cpp)
  int EncryptMessageBody(const Hux::CStringW& sessionId, const Hux::CStringW& body,
                         qvx_xmpp::E2EActionParam* payload) override;
  int EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file, qvx_xmpp::E2EActionParam* payload);
  int EncryptWithKey(const Hux::CStringA& plain, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA* out);
  int DecryptMessageBody(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                         const qvx_xmpp::E2EActionParam& payload, Hux::CStringW* text, int requireReady);
  int DecryptFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                  const qvx_xmpp::E2EActionParam& payload, const E2ECryptFile& file, int requireReady);
  int DecryptWithKey(const Hux::CStringA& text, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA* out);
  // A downloaded file of a kind-23 message decrypted into `outputPath` with the file key the payload carries.
  int DecryptReceivedFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                          const qvx_xmpp::E2EActionParam& payload, const Hux::CStringW& inputPath,
                          const Hux::CStringW& outputPath);
  int DecryptContentPayload(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                            const qvx_xmpp::E2EActionParam& payload, Hux::CStringW* text, int requireReady);

  // ---- key binding and key-cipher queries (msg_e2e_binding.cpp)
  int BindSessionKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId) override;
  int BindToNewMembers(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& jids);
  int OnBindCertsWithKeyResponse(XMS_MyBindCertsWithKeyRequest* request);
  // Sends the binds the server refused again (at a tick or a login).
  void RetryFailedBinds();
  int QueryKeyCipher(const Hux::CStringW& sessionId, const Hux::CStringW& keyId);
  int OnQueryKeyCipherResponse(XMS_MyQueryKeyCipherRequest* request);
  void OnCertQueryDone(ICertQueryRequest* query) override;
  int HandleContentPayload(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                           const Hux::CStringW& sessionId);

  // ---- the send path's questions (ISendE2E)
  void StampActive() override { SetLastActiveTime(Hux::Time()); }
  int CheckSessionKeys(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& members) override {
    return PrepareSessionForSend(sessionId, members);
  }
  int EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file, Hux::CStringW* fileKey,
                  qvx_xmpp::E2EActionParam* header) override;
  int EncryptPreview(const Hux::CStringW& sessionId, const std::string& plain, std::string* out) override;
  // Opens a preview sealed by EncryptPreview; `payload` is the message's file payload (its key id and the
  // sender's serial). 37 while the key or the sender's certificate is on its way.
  int DecryptPreview(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                     const qvx_xmpp::E2EActionParam& payload, const std::string& sealed, std::string* plain);
  int PrepareKeyHeader(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam* header,
                       const Hux::CStringW& keyId) override {
    return InviteKeyExchange(sessionId, header, keyId);
  }

  // ---- read-only views for the host and the tests
  bool HasCryptoService() const { return crypto_ != nullptr; }
  bool HasSink() const { return sink_ != nullptr; }
  const Hux::CStringW& Jid() const { return own_.jid; }
  int IntervalMinutes() const { return interval_; }
  size_t TrustedCACount() const { return cert_.caList.size(); }
  const E2EMyCertRecord& MyCert() const { return cert_; }
  const std::map<Hux::CStringW, std::unique_ptr<E2ESessionKeyEntry>>& Sessions() const { return sessions_; }
  const E2ESessionKeyEntry* FindSession(const Hux::CStringW& sessionId) const;
  size_t PendingControlCount() const { return pendingControl_.size(); }
  size_t PendingBindCount() const { return pendingBinds_.size(); }
  size_t BindRetryCount() const { return bindRetries_.size(); }
  size_t ParkedQueryCount() const { return parkedQueries_.size(); }
  size_t OpenKeyCipherAskCount() const { return keyCipherAsks_.size(); }
  CMSGDeviceListMgr& DeviceLists() { return devices_; }

 private:
  struct PendingKeyRequest {
    Hux::CStringW sessionId;
    Hux::CStringW peerJid;  // empty: any member of the group session
  };

  IMessengerE2EDBAPI* Store() const;
  QV_webservice::IWebServiceIface9* Requests() const;
  Hux::CStringA OwnCertUtf8() const;
  Hux::CStringA OwnSerial() const;
  Hux::CStringW NewKeyId() const;
  bool IsMember(const Hux::CStringW& sessionId, const Hux::CStringW& jid);
  // The session id as a one-to-one peer names it: the own jid; a group keeps its id.
  Hux::CStringW SessionAsPeerNamesIt(const Hux::CStringW& sessionId) const;
  void SendParkedKeyQueries();

  // Session keys.
  E2ESessionKeyEntry* FindEntry(const Hux::CStringW& sessionId, bool create);
  // timeSigned false: the key's time is this clock's, not its owner's (an older key cipher).
  int AddKey(E2ESessionKeyEntry& entry, const E2ESessionKeyRecord& record, bool timeSigned = true);
  // The user a key belongs to: the own jid for keys made here, else the jid it came from; empty for an
  // older stored key of no known user.
  Hux::CStringW KeyUser(const E2ESessionKeyRecord& record) const;
  bool MayBecomeCurrent(const E2ESessionKeyEntry& entry, const E2ESessionKeyRecord& record);
  bool GetKey(const E2ESessionKeyEntry& entry, const Hux::CStringW& keyId, const Hux::CStringW& owner,
              E2ESessionKeyRecord* out) const;
  int32_t MarkKeyBound(E2ESessionKeyEntry& entry, const Hux::CStringW& keyId);
  int ExpireKeys(E2ESessionKeyEntry& entry);
  bool PrefersByDoubleDigest(const Hux::CStringA& candidate, const Hux::CStringA& current);
  void SetSessionKeyState(E2ESessionKeyEntry& entry, int state, int code);
  void CachePeerCert(const E2EPeerCertRecord& record);
  bool LookupPeerCert(const Hux::CStringW& jid, const Hux::CStringW& deviceKey, E2EPeerCertRecord* record) const;
  void SaveKey(const E2ESessionKeyRecord& record);

  // Control messages.
  int SendReply(E2EControlRecord& reply, int code, bool asResponse);
  int OnNewKeyAnnounced(const E2EControlRecord& rec);
  int OnKeyRequest(const E2EControlRecord& rec);
  int WrapKeyForRequester(const E2ESessionKeyRecord& key, const E2EControlRecord& rec,
                          const Hux::CStringA& requesterCert, E2EControlRecord* reply);
  // What a received key response or push must have been signed over, from this device's view.
  Hux::CStringA ReceivedShareBinding(const E2EControlRecord& rec) const;
  int OnKeyResponse(const E2EControlRecord& rec);
  int OnErrorReply(const E2EControlRecord& rec);
  int OnUndecryptableNotice(const E2EControlRecord& rec);
  int OnKeyAcknowledged(const E2EControlRecord& rec);
  int OnKeyPushed(const E2EControlRecord& rec);
  int OnKeyExchangeInvite(const E2EControlRecord& rec);
  bool IsExpectedResponse(const E2EControlRecord& rec, const E2ESessionKeyEntry* entry);
  void RememberKeyRequest(const Hux::CStringW& keyId, const Hux::CStringW& sessionId, const Hux::CStringW& peerJid);

  // Encryption.
  int BuildContentPayload(const Hux::CStringW& sessionId, const Hux::CStringW& body, qvx_xmpp::E2EActionParam* payload);
  int FillKeyParams(const Hux::CStringW& sessionId, E2EKeyParams* block);
  int FillKeyParamsForReceived(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                               const qvx_xmpp::E2EActionParam& payload, int requireReady, E2EKeyParams* block);

  // Binding.
  int StartBind(const E2ESessionKeyRecord& key, const Hux::CStringW& sessionId);
  // again: a bind that follows the server's "bind again" (not followed a second time).
  int SendBindCertsWithKey(const E2ESessionKeyRecord& key, const Hux::CStringW& sessionId,
                           const std::vector<Hux::CStringW>& jids, bool again = false);
  // Fetches the users' device lists from the server, then binds the session's sending key for them.
  void BindAgain(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& jids);
  int GetSenderCert(const Hux::CStringW& jid, const Hux::CStringA& serial, std::unique_ptr<E2ECertWait>& wait,
                    Hux::CStringA* certificate, int* parked);
  int SendKeyCipherRequest(const Hux::CStringW& sessionId, const Hux::CStringA& keyId);
  int OnKeyCipherRequest(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                         const Hux::CStringW& sessionId);
  int OnKeyCipherDelivered(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                           const Hux::CStringW& sessionId);
  // Decodes the wrap outputs into buffer 2 and 3 and sets the block's binding from the signed key time and
  // owner (the sender when none is named); keyTime stays null for the older form.
  int SplitCipher(const Hux::CStringA& text, const Hux::CStringW& sender, E2ECryptoBuffer* buffer,
                  E2EKeyWrapParams* block, Hux::Time* keyTime, Hux::CStringW* owner);
  // The block's binding must have been made by CipherBinding with the same time and owner.
  bool JoinCipher(const E2ECryptoBuffer& buffer, Hux::Time keyTime, const Hux::CStringW& owner, Hux::CStringA* text);
  void CacheAndSavePeerCert(const E2EPeerCertRecord& record);
  // FindListedDevice for a device that signed a key; a device the list does not hold has the user's list
  // fetched again, so that a device added since is known next time.
  int SignerListing(const Hux::CStringW& jid, const Hux::CStringW& deviceId, const Hux::CStringW& serial,
                    E2EPeerDeviceRecord* listed);

  int caMode_ = 1;
  IE2ECryptoService* crypto_ = nullptr;
  IMessengerE2ESink* sink_ = nullptr;
  int interval_ = 0;
  Hux::Time lastActive_;
  E2EIdentity own_;
  Hux::CStringA protectKey_;
  Hux::CStringA protectIv_;
  // The authorities were accepted at this sign-in: only then is a refused key pair a real rejection.
  bool authoritiesLoaded_ = false;
  E2EMyCertRecord cert_;
  std::map<Hux::CStringW, std::unique_ptr<E2ESessionKeyEntry>> sessions_;
  std::map<Hux::CStringW, std::map<Hux::CStringW, E2EPeerCertRecord>> peerCerts_;
  std::map<Hux::CStringW, E2EPendingControlMessage> pendingControl_;
  std::map<Hux::CStringW, PendingKeyRequest> keyRequests_;  // by key id
  CMSGDeviceListMgr devices_;
  std::map<Hux::CStringW, std::unique_ptr<E2EPendingBind>> pendingBinds_;
  std::list<std::unique_ptr<E2EPendingBind>> bindRetries_;
  std::map<Hux::CStringW, Hux::CStringW> keyCipherQueries_;  // request id to session id
  std::map<Hux::CStringW, std::vector<std::unique_ptr<E2ECertWait>>> certWaits_;
  std::map<Hux::CStringW, Hux::CStringW> parkedQueries_;  // key id to session id
  // Kind-21 requests this device sent and whose kind-22 answer is still due: (key id, session id).
  std::set<std::pair<Hux::CStringW, Hux::CStringW>> keyCipherAsks_;
  // Device-list queries (by id) whose answer binds a session's key again for these users.
  std::map<Hux::CStringW, std::pair<Hux::CStringW, std::vector<Hux::CStringW>>> rebindWaits_;
  std::set<Hux::CStringW> rebindRequests_;  // bind requests that follow a "bind again"
};

}  // namespace ns_kelu_messager
