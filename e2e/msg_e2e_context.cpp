// Set-up and sign-in, the protection of locally kept secrets, readiness, the activity watch and the life
// of the own certificate.

#include "e2e/msg_e2e_context.h"

#include <fstream>

#include "e2e/messenger_e2e_sink.h"
#include "hux/data_dir.h"
#include "hux/guid.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/kelu_group.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

namespace {

// A derived key for one purpose of one account: taken from the random per-user secret, never from
// public values alone.
Hux::CStringA DeriveProtection(const char* purpose, const Hux::CStringW& account, size_t size) {
  Hux::SecretStore* secrets = Hux::GetSecretStore();
  // Without a secret store the result is empty, and Protect and Unprotect then refuse to work
  // instead of using a weaker key.
  if (!secrets) return Hux::CStringA();
  // The purpose text goes in front of the account, so key and IV of one account come from
  // different inputs. Changing a purpose text would leave everything sealed earlier unreadable.
  std::vector<uint8_t> key = secrets->DeriveKey(std::string(purpose) + Hux::Utf16ToUtf8(account.view()), size);
  return Hux::CStringA(std::string(key.begin(), key.end()));
}

}  // namespace

// Returns the whole file as one string, even when it holds several certificates. A missing file,
// one over 64 KiB or one without a PEM certificate header gives an empty list.
std::vector<std::string> LoadE2ETrustedAuthorities() {
  constexpr std::streamsize kMaxBytes = 64 * 1024;
  std::ifstream in(Hux::GetDataDirectoryUtf8() + "/" + kE2ETrustedCAFile, std::ios::binary);
  if (!in) return {};
  // One byte more than the limit is asked for, so that an oversized file shows itself: 65,536
  // bytes are accepted, while a longer file fills all 65,537 and is turned down below.
  std::string text(static_cast<size_t>(kMaxBytes) + 1, '\0');
  in.read(text.data(), kMaxBytes + 1);
  // A shorter file makes read() fail at its end, which is normal here; gcount() tells how many
  // bytes really arrived.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > static_cast<size_t>(kMaxBytes) || text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return {};
  return {text};
}

CMSGE2EContext::CMSGE2EContext() = default;
CMSGE2EContext::~CMSGE2EContext() = default;

// Null before Setup and after Stop, so callers test the result. A non-null store also proves that
// sink_ is set.
IMessengerE2EDBAPI* CMSGE2EContext::Store() const { return sink_ ? sink_->GetE2EDBAPI() : nullptr; }

QV_webservice::IWebServiceIface9* CMSGE2EContext::Requests() const {
  return sink_ ? sink_->GetWebRequestService() : nullptr;
}

Hux::CStringA CMSGE2EContext::OwnCertUtf8() const { return Hux::ToUtf8(cert_.current.certificate); }

Hux::CStringA CMSGE2EContext::OwnSerial() const { return Hux::ToUtf8(cert_.current.serial); }

Hux::CStringW CMSGE2EContext::NewKeyId() const { return u"kc_" + Hux::HuxGUID().ToString(); }

Hux::CStringW CMSGE2EContext::SessionAsPeerNamesIt(const Hux::CStringW& sessionId) const {
  // A known session's own group flag decides; only for an unknown one is the form of the id
  // examined.
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  const bool group = entry ? entry->group != 0 : IsRoomJid(sessionId);
  return group ? sessionId : own_.jid;
}

// Both pointers are borrowed: Stop drops them without deleting. Must run before Init, which
// returns 0 without a crypto service.
void CMSGE2EContext::Setup(IE2ECryptoService* crypto, IMessengerE2ESink* sink) {
  crypto_ = crypto;
  sink_ = sink;
  if (sink) devices_.Init(this, sink->GetBuddyContainer(), sink->GetE2EDBAPI(), sink->GetWebRequestService());
}

int CMSGE2EContext::SetTrustedCAList(const std::vector<std::string>& pemList) {
  // Only stored here; Init and OnRegMyCertResponse hand the list to the crypto service.
  cert_.caList = pemList;
  return 1;
}

int CMSGE2EContext::Init(const Hux::CStringW& jid, const Hux::CStringW& resource, const Hux::CStringW& osUserId,
                         const Hux::CStringW& clientGuid, const Hux::CStringW& deviceId, int intervalMinutes) {
  // All state of the previous account is dropped before the first early return, so a sign-in that
  // ends with 0 does not carry over its sessions, waits or requests.
  devices_.Reset(jid);
  interval_ = intervalMinutes;
  lastActive_ = Hux::Time::Now();
  own_ = {jid, resource, clientGuid};
  sessions_.clear();
  peerCerts_.clear();
  // A host that names no device of its own is known by its client GUID.
  cert_.Reset(deviceId.IsEmpty() ? clientGuid : deviceId);
  pendingControl_.clear();
  keyRequests_.clear();
  pendingBinds_.clear();
  bindRetries_.clear();
  parkedQueries_.clear();
  keyCipherQueries_.clear();
  keyCipherAsks_.clear();
  certWaits_.clear();
  rebindWaits_.clear();
  rebindRequests_.clear();
  authoritiesLoaded_ = false;
  if (!crypto_) return 0;
  // The protection key comes from the random per-user secret, so a copy of the database alone opens nothing.
  if (osUserId.IsEmpty() || jid.IsEmpty()) {
    // With both values empty, Protect and Unprotect return 0 while nobody is signed in.
    protectKey_ = Hux::CStringA();
    protectIv_ = Hux::CStringA();
  } else {
    protectKey_ = DeriveProtection("e2e.protection.key:", jid, 32);
    // The key depends on the jid alone, the IV on jid and OS user. Both must come out the same at
    // every sign-in, or Unprotect cannot read what an earlier run sealed.
    protectIv_ = DeriveProtection("e2e.protection.iv:", jid + u"/" + osUserId, 16);
  }
  crypto_->Reset();
  if (jid.IsEmpty()) return 1;
  // Having no authorities counts as failure, but the protection key and IV are already set by now.
  if (cert_.caList.empty()) return 0;
  std::vector<Hux::CStringA> cas;
  for (const std::string& pem : cert_.caList) cas.emplace_back(pem);
  // Kept for LoadMyCert, which may wipe stored data only if the authorities were accepted.
  authoritiesLoaded_ = crypto_->SetTrustedCAs(caMode_, cas) != 0;
  return authoritiesLoaded_ ? 1 : 0;
}

int CMSGE2EContext::LoadMyCert() {
  IMessengerE2EDBAPI* store = Store();
  if (!crypto_ || !store) return 0;
  int loaded = 0;
  Hux::CStringW certificate, privateKey, password;
  store->LoadMyCertificate(certificate, privateKey, password);
  // Session keys are loaded only inside this branch: without a complete stored pair they stay in
  // the database.
  if (!certificate.IsEmpty() && !privateKey.IsEmpty() && !password.IsEmpty()) {
    Hux::CStringW serial;
    int64_t previousTime = 0;
    store->LoadMySerial(serial, previousTime);
    bool stale = false;
    // A stored time of 0 means the age is unknown and skips the check. Minutes are rounded down:
    // with a lifetime of 90, an age of 5,399 seconds gives 89 and passes, 5,400 gives 90 and is
    // stale.
    if (previousTime > 0) {
      const int64_t minutes = (Hux::Time::Now().ToTimeT() - previousTime) / 60;
      stale = minutes >= sink_->GetE2ECertLifetime();
    }
    bool rejected = false;
    if (!stale) {
      int renewal = 0;
      if (crypto_->LoadMyKeyPair(Hux::ToUtf8(certificate), Hux::ToUtf8(privateKey), Hux::ToUtf8(password), renewal)) {
        if (renewal) stale = true;
        loaded = 1;
        cert_.SetCert(Hux::ToUtf8(privateKey), Hux::ToUtf8(password), certificate, serial, previousTime);
      } else {
        // Only a refusal under accepted authorities is the key pair's fault; anything else may pass.
        rejected = authoritiesLoaded_;
        if (rejected) cert_.OnKeyPairRejected();
      }
    }
    // Only a real rejection clears the stored data. A pair that is too old, or that failed while
    // the authorities were not accepted, still gets its session keys loaded, so the stored keys
    // are not lost.
    if (rejected && !stale) {
      store->CallE2EStoreNoArgs();
      store->CallE2EStoreWithTwoZeros();
      store->ClearDevices();
    } else {
      std::vector<E2ESessionKeyRecord> keys;
      store->LoadSessionKeys(keys);
      LoadSessionKeysIntoEntries(keys);
    }
  }
  RefreshDevicesOf(own_.jid);
  return loaded;
}

// Also forgets the trusted authorities, so a new sign-in needs Setup and SetTrustedCAList again
// before Init.
void CMSGE2EContext::Stop() {
  sink_ = nullptr;
  if (crypto_) crypto_->Reset();
  crypto_ = nullptr;
  sessions_.clear();
  cert_.caList.clear();
  peerCerts_.clear();
}

void CMSGE2EContext::SetLastActiveTime(Hux::Time time) {
  // An interval of 0 switches the activity watch off. A null time, as StampActive passes, stands
  // for now.
  if (interval_ == 0) return;
  lastActive_ = time.is_null() ? Hux::Time::Now() : time;
}

bool CMSGE2EContext::IsIdleIntervalOver(Hux::Time now) {
  if (lastActive_.is_null() || interval_ == 0) return false;
  const int64_t minutes = (now - lastActive_).InMinutes();
  // A clock set back behind lastActive_ counts as over; otherwise the watch could stay silent
  // until the clock caught up.
  if (now >= lastActive_ && minutes < interval_) return false;
  // A true answer restarts the interval. With 10 minutes, a call after 9 gives false, one after 10
  // gives true, and the next true is due 10 minutes later.
  lastActive_ = now;
  return true;
}

// Encrypts, then encodes the result as text. Empty input is refused with 0, and *out is written
// only on success. Unprotect undoes the steps in reverse order and needs the same mode.
int CMSGE2EContext::Protect(const std::string& in, std::string* out, int mode) {
  if (protectKey_.IsEmpty() || protectIv_.IsEmpty() || !crypto_ || in.empty() || !out) return 0;
  Hux::CStringA sealed, text;
  if (!crypto_->Encrypt(Hux::CStringA(in), protectKey_, protectIv_, sealed, mode)) return 0;
  const int result = crypto_->Encode(sealed, text);
  if (result) *out = text.str();
  return result;
}

int CMSGE2EContext::Unprotect(const std::string& in, std::string* out, int mode) {
  if (protectKey_.IsEmpty() || protectIv_.IsEmpty() || !crypto_ || in.empty() || !out) return 0;
  Hux::CStringA raw, plain;
  if (!crypto_->Decode(Hux::CStringA(in), raw)) return 0;
  const int result = crypto_->Decrypt(raw, protectKey_, protectIv_, plain, mode);
  if (result) *out = plain.str();
  return result;
}

// A certificate still waiting for registration does not count, since only the current entry is
// looked at.
int CMSGE2EContext::IsReady() { return sink_ && sink_->HasE2EPolicyText() && cert_.current.IsValid() ? 1 : 0; }

void CMSGE2EContext::BeginCertGeneration(const Hux::CStringW& generationId, const Hux::CStringA& privateKeyPem,
                                         const Hux::CStringA& password) {
  cert_.generationId = generationId;
  cert_.SetCert(privateKeyPem, password, Hux::CStringW(), Hux::CStringW(), 0);
}

void CMSGE2EContext::OnCertGenerationResult(const Hux::CStringW& generationId, int failed,
                                            const Hux::CStringA& certificate) {
  // An outcome under another id is ignored, so a late answer to a replaced generation cannot touch
  // the newer one.
  if (!cert_.IsRequestId(generationId, kMyCertGeneration)) return;
  // Must come before RegisterMyCert, which sends the certificate of the pending entry.
  cert_.OnGenerationOutcome(certificate, !failed);
  if (!failed) RegisterMyCert();
}

void CMSGE2EContext::ApplyWebResult(const QV_webservice::BaseRequest* record, int flag, int /*value*/) {
  // The type code is what makes the cast below valid.
  if (!record || record->typeCode != QV_webservice::kRequestGenerateMyCert) return;
  const auto* generation = static_cast<const QV_webservice::XMS_GenerateMyCert*>(record);
  OnCertGenerationResult(generation->requestId, flag != 0 || generation->resultCode != 0 ? 1 : 0,
                         generation->certificate);
}

int CMSGE2EContext::RegisterMyCert() {
  QV_webservice::IWebServiceIface9* requests = Requests();
  if (!sink_ || cert_.deviceId.IsEmpty() || !requests) return 0;
  auto request = std::make_unique<XMS_MyRegCertRequest>(this, &CMSGE2EContext::OnRegMyCertResponse);
  request->userId = Hux::ToUtf8(own_.jid);
  request->deviceId = Hux::ToUtf8(cert_.deviceId);
  request->certificate = Hux::ToUtf8(cert_.pending.certificate);
  request->previousSerial = OwnSerial();
  // The request stays owned here until the submit succeeds; a refused one is destroyed on return.
  if (!requests->SubmitRequest(request.get())) {
    cert_.registrationId = Hux::CStringW();
    cert_.registrationTime = Hux::Time::Now();
    return 0;
  }
  XMS_MyRegCertRequest* held = request.release();  // the module holds it until the reply
  cert_.OnRegistrationSent(held->requestId);
  return 1;
}

int CMSGE2EContext::OnRegMyCertResponse(XMS_MyRegCertRequest* raw) {
  // Takes back the pointer RegisterMyCert released, so every return path frees the request.
  std::unique_ptr<XMS_MyRegCertRequest> request(raw);
  if (!request || !crypto_) return 0;
  if (!cert_.IsRequestId(request->requestId, kMyCertRegistration)) return 0;
  // A success code without a serial is treated as a refusal too.
  if (request->resultCode != 0 || request->serial.IsEmpty()) {
    cert_.PromotePending(Hux::CStringW(), false);
    return 0;
  }
  // Read before PromotePending changes the current entry; it decides below whether the own device
  // list is fetched.
  const bool wasValid = cert_.current.IsValid();
  cert_.PromotePending(Hux::FromUtf8(request->serial), true);
  devices_.AddMyDevice(own_.jid, cert_.deviceId, cert_.current);
  // The new pair goes through the same sequence as at sign-in: reset, authorities, then key pair.
  crypto_->Reset();
  std::vector<Hux::CStringA> cas;
  for (const std::string& pem : cert_.caList) cas.emplace_back(pem);
  crypto_->SetTrustedCAs(caMode_, cas);
  int renewal = 0;
  const E2EMyCertEntry& current = cert_.current;
  // The store is written only after this load succeeds, so a refused pair never overwrites the
  // saved one.
  if (!crypto_->LoadMyKeyPair(Hux::ToUtf8(current.certificate), current.privateKey, current.keyPassword, renewal)) {
    cert_.current.Clear();
    cert_.failureTime = Hux::Time::Now();
    return 0;
  }
  if (IMessengerE2EDBAPI* store = Store()) {
    store->SaveMyCertificate(current.certificate, Hux::FromUtf8(current.privateKey),
                             Hux::FromUtf8(current.keyPassword));
    store->SaveMySerial(current.serial, current.time);
  }
  if (sink_) sink_->RetryPendingDecryption();
  if (!wasValid) RefreshMyDevices();
  SendParkedKeyQueries();
  return 1;
}

void CMSGE2EContext::SendParkedKeyQueries() {
  std::map<Hux::CStringW, Hux::CStringW> parked;
  // Emptied before the loop, so a query parked again meanwhile lands in the member and neither
  // disturbs the iteration nor runs twice.
  parked.swap(parkedQueries_);
  for (const auto& [keyId, sessionId] : parked) {
    const int result = QueryKeyCipher(sessionId, keyId);
    // kE2EKeyPending means the answer is still to come; with any other result the sink hears of
    // the end now.
    if (result != kE2EKeyPending && sink_) sink_->OnE2EKeyQueryResult(keyId, 0, Hux::CStringW(), 0);
  }
}

void CMSGE2EContext::RetryParkedKeyQueries() {
  if (IsReady()) SendParkedKeyQueries();
}

void CMSGE2EContext::OnXmppLoggedIn() {
  // Control messages the server never confirmed go out again under new ids; a failed resend is dropped.
  std::map<Hux::CStringW, E2EPendingControlMessage> pending;
  pending.swap(pendingControl_);
  for (auto& [id, message] : pending) {
    Hux::CStringW newId;
    // Filed under the new id, because HandleControlMessageResult is given the id of the message
    // sent last.
    if (sink_ && sink_->SendE2EStanza(message.destination, message.payload, &newId) == 1 && !newId.IsEmpty())
      pendingControl_.emplace(newId, std::move(message));
  }
  RetryFailedBinds();
  if (!cert_.current.serial.IsEmpty()) RefreshMyDevices();
  if (IsReady()) SendParkedKeyQueries();
}

int CMSGE2EContext::RefreshMyDevices() { return QueryCertsOfUsers(Hux::CStringA(), {own_.jid}, 1); }

int CMSGE2EContext::QueryCertsOfUsers(const Hux::CStringA& subject, const std::vector<Hux::CStringW>& jids, int mode) {
  if (jids.empty()) return kE2EBadInput;
  auto query = std::make_unique<CActiveCertQueryRequest>(subject, mode, 0);
  query->AddUsers(jids);
  const int result = devices_.QueryCert(query.get());
  // Only a sent query outlives this call; with any other result it is destroyed here. Sent,
  // already answered and already pending all count as success.
  if (result == kCertQuerySent) {
    query.release();  // the manager owns it until the observer heard of it
    return 0;
  }
  return result == kCertQueryAnswered || result == kCertQueryPending ? 0 : 1;
}

int CMSGE2EContext::RefreshDevicesOf(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return kE2EBadInput;
  CActiveCertQueryRequest query(Hux::ToUtf8(jid), 0, 1);
  query.AddUser(jid);
  // The query lives on the stack, so only an answer given at once is of use. An answer without
  // devices returns 1 as well.
  if (devices_.QueryCert(&query) != kCertQueryAnswered) return 1;
  auto it = query.users.find(jid);
  return it != query.users.end() && !it->second.devices.empty() ? 0 : 1;
}

}  // namespace ns_kelu_messager
