// Key binding and key-cipher queries: every session key made here is published to the message server
// wrapped for each device certificate of the session's members; a client that lacks a key asks the
// server for the cipher made for one of its own certificates, and failing that asks the key's owner
// (content kind 21, answered with kind 22).

#include <algorithm>

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"
#include "messenger_store/e2e_db_api.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

namespace {
// The service code on which OnQueryKeyCipherResponse turns to the key's owner instead of giving
// up.
constexpr int32_t kServerNoCipher = 5;
}  // namespace

// Binds a key the session already holds; an unknown session or key is bad input.
int CMSGE2EContext::BindSessionKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId) {
  if (sessionId.IsEmpty() || keyId.IsEmpty()) return kE2EBadInput;
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  E2ESessionKeyRecord key;
  if (!entry || !GetKey(*entry, keyId, own_.device, &key)) return kE2EBadInput;
  return StartBind(key, sessionId);
}

// Lets one bind per key run at a time: a key already bound, without its local flag, in flight or
// waiting for a retry returns 0 and sends nothing. A key whose bind was given up is in neither
// list and still unbound, so a later call starts afresh.
int CMSGE2EContext::StartBind(const E2ESessionKeyRecord& key, const Hux::CStringW& sessionId) {
  if (key.bound_flag || !key.local_flag) return 0;
  const Hux::CStringA keyId = Hux::ToUtf8(key.key_id);
  for (const auto& [id, bind] : pendingBinds_)
    if (bind->request && bind->request->keyId == keyId) return 0;
  for (const auto& bind : bindRetries_)
    if (bind->request && bind->request->keyId == keyId) return 0;
  if (!sink_) return kE2ENoService;
  return SendBindCertsWithKey(key, sessionId, sink_->GetGroupMembersForE2E(sessionId));
}

// Does not go through StartBind, which would stop at bound_flag: a key already bound for the
// earlier members still has to reach the new ones. Without a valid sending key there is nothing to
// publish, hence 0.
int CMSGE2EContext::BindToNewMembers(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& jids) {
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  if (jids.empty() || !entry) return 0;
  if (!IsValidSessionKey(entry->ownSendingKey)) return 0;
  return SendBindCertsWithKey(entry->ownSendingKey, sessionId, jids);
}

// Wraps the key for each listed device of the given users and submits all the ciphers in one
// request. Returns 0 when it went out, 1 when the device lists were not answered or the submission
// failed, kE2ENoService without a service or crypto. The again flag marks a bind made at the
// server's demand.
int CMSGE2EContext::SendBindCertsWithKey(const E2ESessionKeyRecord& key, const Hux::CStringW& sessionId,
                                         const std::vector<Hux::CStringW>& jids, bool again) {
  // Local-only, so the lists come from memory or the store, and the device-list manager cannot
  // take over this stack object.
  CActiveCertQueryRequest query(Hux::ToUtf8(sessionId), 0, 1);
  query.AddUsers(jids);
  if (devices_.QueryCert(&query) != kCertQueryAnswered) return 1;
  QV_webservice::IWebServiceIface9* requests = Requests();
  if (!requests || !crypto_) return kE2ENoService;
  auto bind = std::make_unique<E2EPendingBind>();
  bind->request = std::make_unique<XMS_MyBindCertsWithKeyRequest>(this, &CMSGE2EContext::OnBindCertsWithKeyResponse);
  XMS_MyBindCertsWithKeyRequest& r = *bind->request;
  r.deviceId = Hux::ToUtf8(cert_.deviceId);
  r.sessionId = Hux::ToUtf8(sessionId);
  r.serial = OwnSerial();
  r.keyId = Hux::ToUtf8(key.key_id);
  // A user goes into the request with the version of the list used here, even when no device could
  // be wrapped for. That version is what lets the server notice an outdated list and name the user
  // in usersToBindAgain.
  for (const auto& [jid, user] : query.users) {
    QV_webservice::BindUserItem item;
    item.userJid = Hux::ToUtf8(jid);
    item.version = Hux::ToUtf8(user.version);
    for (const auto& [serial, device] : user.devices) {
      // The own current device made the key; it never needs it from the server.
      if (jid == own_.jid && serial == cert_.current.serial) continue;
      // The wrap fields describe this device, the unwrap fields the listed one. The receiver
      // rebuilds the same block from its side in OnQueryKeyCipherResponse, so the two places must
      // change together.
      E2EKeyWrapParams block;
      block.s[E2EKeyWrapParams::kWrapSerial] = OwnSerial();
      block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(own_.jid);
      block.s[E2EKeyWrapParams::kWrapCert] = OwnCertUtf8();
      block.s[E2EKeyWrapParams::kUnwrapSerial] = Hux::ToUtf8(serial);
      block.s[E2EKeyWrapParams::kUnwrapCert] = Hux::ToUtf8(device.Certificate);
      block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(jid);
      block.s[E2EKeyWrapParams::kKeyId] = r.keyId;
      block.s[E2EKeyWrapParams::kSessionId] = r.sessionId;
      // The key is this client's own: its time is signed, no other owner named.
      block.binding = KeyCipherBinding(key.creation_time, Hux::CStringW());
      // Slot 1 holds the plain key, and slots 2 and 3 the cipher parts that JoinCipher encodes.
      // Slot 0 belongs to the peer certificate: decoded into it when the cache has a complete
      // record, otherwise read back after the wrap and saved for the next time.
      E2ECryptoBuffer buffer;
      E2EPeerCertRecord cached;
      cached.ownSerialFilter = cert_.current.serial;
      const bool known = GetPeerCert(jid, serial, &cached) && cached.IsComplete();
      if (known) crypto_->Decode(Hux::ToUtf8(cached.certificate), buffer.s[0]);
      buffer.s[1] = key.key;
      Hux::CStringA cipher;
      // A device whose wrap or encoding fails is left out; the others still get the key.
      if (!crypto_->WrapKeyForDevice(block, buffer) || !JoinCipher(buffer, key.creation_time, {}, &cipher)) continue;
      item.devices.push_back({Hux::ToUtf8(device.DeviceId), Hux::ToUtf8(serial), cipher});
      Hux::CStringA certText;
      if (!known && crypto_->Encode(buffer.s[0], certText))
        CacheAndSavePeerCert({serial, jid, Hux::FromUtf8(certText), cert_.current.serial});
    }
    r.users.push_back(std::move(item));
  }
  // The bind keeps owning the request and is filed under the request id only after a successful
  // submission; a failed one frees both.
  if (!requests->SubmitRequest(bind->request.get())) return 1;
  XMS_MyBindCertsWithKeyRequest* held = bind->request.get();
  if (again) rebindRequests_.insert(held->requestId);
  pendingBinds_[held->requestId] = std::move(bind);
  return 0;
}

// Success marks the key bound in memory and in the store, and may start a second bind for users
// the server names. A refusal queues the bind for RetryFailedBinds or, once the attempts are used
// up, is reported to the sink. raw is the bind's own request, so it is valid only while bind is
// held here.
int CMSGE2EContext::OnBindCertsWithKeyResponse(XMS_MyBindCertsWithKeyRequest* raw) {
  if (!raw) return 0;
  auto it = pendingBinds_.find(raw->requestId);
  if (it == pendingBinds_.end()) {
    delete raw;
    return 0;
  }
  std::unique_ptr<E2EPendingBind> bind = std::move(it->second);
  pendingBinds_.erase(it);
  // A bind that already followed the server's "bind again" does not follow it twice.
  const bool wasAgain = rebindRequests_.erase(raw->requestId) != 0;
  const Hux::CStringW sessionId = Hux::FromUtf8(raw->sessionId);
  const Hux::CStringW keyId = Hux::FromUtf8(raw->keyId);
  if (raw->resultCode != 0 || raw->xmsResultCode != 0) {
    // The count lives in the bind, not in the request, so it survives the new request made for
    // each retry.
    ++bind->attempts;
    bind->lastFailure = Hux::Time::Now();
    if (bind->attempts < kE2EBindAttempts) {
      raw->usersToBindAgain.clear();
      bindRetries_.push_back(std::move(bind));
      return 0;
    }
    if (sink_) sink_->OnE2EKeyBound(0, sessionId, keyId);
    return 0;
  }
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  if (entry) {
    // With -1 there is no row to mark in the store.
    const int32_t row = MarkKeyBound(*entry, keyId);
    if (row != -1) {
      if (IMessengerE2EDBAPI* store = Store()) store->MarkSessionKeyBound(row);
    }
  }
  if (sink_) sink_->OnE2EKeyBound(1, sessionId, keyId);
  // The server names users whose device lists it holds newer than the bind: their lists are fetched
  // afresh and the session's sending key bound again for them (members of the session only).
  std::vector<Hux::CStringW> again;
  // If the server names A, B and A again, and B is not a member, only A is kept, once.
  for (const Hux::CStringA& text : raw->usersToBindAgain) {
    const Hux::CStringW jid = Hux::FromUtf8(text);
    if (IsMember(sessionId, jid) && std::find(again.begin(), again.end(), jid) == again.end()) again.push_back(jid);
  }
  // What is bound again is the session's current sending key, which by now may be another one than
  // keyId.
  if (!wasAgain && entry && !again.empty() && IsValidSessionKey(entry->ownSendingKey)) BindAgain(sessionId, again);
  return 1;
}

// Forces a refresh, because the local lists are the ones the server found outdated. If the lists
// are answered at once the bind follows here, otherwise from OnCertQueryDone.
void CMSGE2EContext::BindAgain(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& jids) {
  auto query = std::make_unique<CActiveCertQueryRequest>(Hux::ToUtf8(sessionId), 1, 0);
  query->AddUsers(jids);
  switch (devices_.QueryCert(query.get())) {
    case kCertQueryAnswered:
      if (const E2ESessionKeyEntry* entry = FindSession(sessionId))
        SendBindCertsWithKey(entry->ownSendingKey, sessionId, jids, true);
      return;
    case kCertQuerySent: {
      // The device-list manager holds the query until the server answered (OnCertQueryDone).
      CActiveCertQueryRequest* sent = query.release();
      rebindWaits_[sent->queryId] = {sessionId, jids};
      return;
    }
    default:
      return;
  }
}

// A bind the server refused goes out again under a new request; the third refusal is reported.
void CMSGE2EContext::RetryFailedBinds() {
  // Without a service the retries stay queued for a later call.
  QV_webservice::IWebServiceIface9* requests = Requests();
  if (!requests) return;
  // Swapped out first: a bind that cannot be submitted goes back to the end of bindRetries_, and
  // looping over that list itself would meet it again and again.
  std::list<std::unique_ptr<E2EPendingBind>> retries;
  retries.swap(bindRetries_);
  for (auto& bind : retries) {
    // The ciphers are copied, not wrapped again, so a retry still carries the device lists of the
    // first attempt.
    auto fresh = std::make_unique<XMS_MyBindCertsWithKeyRequest>(this, &CMSGE2EContext::OnBindCertsWithKeyResponse);
    fresh->deviceId = bind->request->deviceId;
    fresh->sessionId = bind->request->sessionId;
    fresh->serial = bind->request->serial;
    fresh->keyId = bind->request->keyId;
    fresh->users = bind->request->users;
    bind->request = std::move(fresh);
    // A failed submission is no refusal by the server, so the attempt count stays as it is.
    if (!requests->SubmitRequest(bind->request.get())) {
      bindRetries_.push_back(std::move(bind));
      continue;
    }
    const Hux::CStringW id = bind->request->requestId;
    pendingBinds_[id] = std::move(bind);
  }
}

// The answer arrives in OnQueryKeyCipherResponse. Before the context is ready the question is
// parked under its key id, one session for each key, and still reported as pending.
int CMSGE2EContext::QueryKeyCipher(const Hux::CStringW& sessionId, const Hux::CStringW& keyId) {
  if (!IsReady()) {
    parkedQueries_[keyId] = sessionId;
    return kE2EKeyPending;
  }
  QV_webservice::IWebServiceIface9* requests = Requests();
  if (!sink_ || !requests) return kE2ENoService;
  auto request = std::make_unique<XMS_MyQueryKeyCipherRequest>(this, &CMSGE2EContext::OnQueryKeyCipherResponse);
  request->keyId = Hux::ToUtf8(keyId);
  request->deviceId = Hux::ToUtf8(cert_.deviceId);
  request->serial = OwnSerial();
  // The older serials let the server offer a cipher made for a former certificate, which the
  // response handler opens with that certificate's private key.
  request->olderSerials = devices_.GetMyOldCertSerials();
  if (!requests->SubmitRequest(request.get())) return kE2EIncomplete;
  // The response handler frees the request, so ownership ends here. The session is not set on the
  // request and has to be remembered by request id.
  XMS_MyQueryKeyCipherRequest* held = request.release();
  keyCipherQueries_[held->requestId] = sessionId;
  return kE2EKeyPending;
}

// The triple says who asks: device id, certificate serial and session. OnKeyCipherRequest echoes
// it, and OnKeyCipherDelivered compares it with this device. The ask is recorded only once the
// message went out, and a delivery without that record is refused.
int CMSGE2EContext::SendKeyCipherRequest(const Hux::CStringW& sessionId, const Hux::CStringA& keyId) {
  qvx_xmpp::E2EActionParam payload;
  payload.kind = qvx_xmpp::E2EActionParam::kContent;
  payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind21;
  payload.content.text1 = keyId;
  payload.content.triple = {Hux::ToUtf8(cert_.deviceId), OwnSerial(), Hux::ToUtf8(sessionId)};
  if (!SendContentMessage(sessionId, payload)) return 0;
  keyCipherAsks_.insert({Hux::FromUtf8(keyId), sessionId});
  return 1;
}

// Runs when the server answers, and again from OnCertQueryDone if the answer had to wait for the
// sender's certificate. The parked exit therefore keeps the keyCipherQueries_ entry, while the
// later exits erase it. Returns 1 when a key was added, the answer was parked or the owner was
// asked.
int CMSGE2EContext::OnQueryKeyCipherResponse(XMS_MyQueryKeyCipherRequest* raw) {
  std::unique_ptr<XMS_MyQueryKeyCipherRequest> request(raw);
  if (!request || !crypto_ || !sink_) return 0;
  auto pending = keyCipherQueries_.find(request->requestId);
  if (pending == keyCipherQueries_.end()) return 0;
  const Hux::CStringW sessionId = pending->second;
  const Hux::CStringW keyId = Hux::FromUtf8(request->keyId);
  E2ESessionKeyEntry* entry = FindEntry(sessionId, true);
  int keySet = 0;
  if (entry && request->resultCode == 0) {
    // Other nonzero codes end in a plain report that no key was found.
    bool askOwner = request->xmsResultCode == kServerNoCipher;
    if (request->xmsResultCode == 0) {
      const Hux::CStringW sender = Hux::FromUtf8(request->senderJid);
      auto wait = std::make_unique<E2ECertWait>();
      Hux::CStringA senderCert;
      int parked = 0;
      // Parked: the wait holds the response until the certificate arrives.
      const Hux::CStringA senderSerialText = request->senderSerial;
      // GetSenderCert may keep the wait, so the response moves into it, and the serial was copied
      // beforehand because request is null during the call. The wait is moved away only when it is
      // parked; otherwise the response is taken back right after.
      wait->keyId = request->keyId;
      wait->sessionId = sessionId;
      wait->response = std::move(request);
      const int found = GetSenderCert(sender, senderSerialText, wait, &senderCert, &parked);
      if (parked) return 1;
      request = std::move(wait->response);
      // Only a member of the session gives it a key, whatever the server answers for it, and only from a
      // device still on that member's list.
      if (found && IsMember(sessionId, sender) &&
          SignerListing(sender, {}, Hux::FromUtf8(senderSerialText), nullptr) != kDeviceNotListed) {
        // Here the sender is the wrapping side and this device the unwrapping one.
        E2EKeyWrapParams block;
        block.s[E2EKeyWrapParams::kWrapSerial] = request->senderSerial;
        block.s[E2EKeyWrapParams::kWrapJid] = request->senderJid;
        block.s[E2EKeyWrapParams::kWrapCert] = senderCert;
        block.s[E2EKeyWrapParams::kUnwrapSerial] = request->targetSerial;
        block.s[E2EKeyWrapParams::kUnwrapCert] = OwnCertUtf8();
        block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(own_.jid);
        block.s[E2EKeyWrapParams::kKeyId] = request->keyId;
        // The block needs the session id as the sender saw it. In a one-to-one session each side
        // names it by the other's jid: A knows the session as B, but B wrapped the key under A, so
        // A puts its own jid here. A group id differs from the sender and is used unchanged.
        block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(sessionId == sender ? own_.jid : sessionId);
        E2ECryptoBuffer buffer;
        E2EPeerCertRecord cached;
        // Cached peer certificates are looked up per own certificate, here the one the cipher was
        // made for, which may be an older one.
        cached.ownSerialFilter = Hux::FromUtf8(request->targetSerial);
        const Hux::CStringW senderSerial = Hux::FromUtf8(request->senderSerial);
        const bool known = GetPeerCert(sender, senderSerial, &cached) && cached.IsComplete();
        if (known) crypto_->Decode(Hux::ToUtf8(cached.certificate), buffer.s[0]);
        Hux::Time keyTime;
        Hux::CStringW owner;
        // The named owner can differ from the sender when a member passes on somebody else's key,
        // so the owner's membership is checked as well as the sender's.
        bool usable = SplitCipher(request->keyCipher, sender, &buffer, &block, &keyTime, &owner) != 0 &&
                      IsMember(sessionId, owner);
        // A cipher for a former certificate needs that certificate, its private key and its
        // password. A serial missing from the own-key history makes the cipher unusable, and the
        // owner is not asked either.
        if (usable && request->targetSerial != OwnSerial()) {
          E2EPeerDeviceRecord old;
          usable = devices_.FindMyOldCert(Hux::FromUtf8(request->targetSerial), &old) != 0;
          if (usable) {
            block.s[E2EKeyWrapParams::kUnwrapCert] = Hux::ToUtf8(old.Certificate);
            block.s[E2EKeyWrapParams::kOldPrivateKey] = Hux::ToUtf8(old.PrivateKey);
            block.s[E2EKeyWrapParams::kOldKeyPassword] = Hux::ToUtf8(old.KeyPassword);
          }
        }
        if (usable) {
          if (crypto_->UnwrapKeyCipher(block, buffer)) {
            E2ESessionKeyRecord key;
            // owner is the member the key came from, identity_jid the user named as its owner: for
            // a key of C passed on by A these are A and C.
            key.owner = sender;
            key.key = buffer.s[1];
            key.key_id = keyId;
            // The owner's time when it is signed; else this clock's, and the key only opens.
            key.creation_time = keyTime.is_null() ? Hux::Time::Now() : keyTime;
            key.session_id = sessionId;
            key.identity_jid = owner;
            key.identity_serial = senderSerial;
            if (AddKey(*entry, key, !keyTime.is_null())) {
              // A key without a signed time stays in memory and is not written to the store.
              if (!keyTime.is_null()) SaveKey(key);
              keySet = 1;
            }
            Hux::CStringA certText;
            if (!known && crypto_->Encode(buffer.s[0], certText))
              CacheAndSavePeerCert({senderSerial, sender, Hux::FromUtf8(certText), cached.ownSerialFilter});
          } else {
            // The cipher did not open, so the owner is asked for another one.
            askOwner = true;
          }
        }
      }
    }
    // Once the ask is out, the result is left for OnKeyCipherDelivered to report. If it cannot be
    // sent, the failure is reported below.
    if (askOwner && SendKeyCipherRequest(sessionId, request->keyId)) {
      keyCipherQueries_.erase(request->requestId);
      return 1;
    }
  }
  keyCipherQueries_.erase(request->requestId);
  sink_->OnE2EKeyQueryResult(keyId, keySet, sessionId, 0);
  if (keySet) sink_->RetryPendingDecryption();
  return keySet;
}

// Three outcomes: 1 with the certificate filled in, 1 with parked set, or 0 when there is none to
// be had. When parked, the caller must return at once and touch neither the wait nor the
// certificate, since the work resumes from OnCertQueryDone.
int CMSGE2EContext::GetSenderCert(const Hux::CStringW& jid, const Hux::CStringA& serial,
                                  std::unique_ptr<E2ECertWait>& wait, Hux::CStringA* certificate, int* parked) {
  *parked = 0;
  auto query = std::make_unique<COneCertQueryRequest>(Hux::ToUtf8(jid), serial);
  const int result = devices_.QueryCert(query.get());
  if (result == kCertQuerySent) {
    // Filed before the release, because the query id is read through the pointer that release
    // empties.
    certWaits_[query->queryId].push_back(std::move(wait));
    query.release();  // the manager owns it until the observer heard of it
    *parked = 1;
    return 1;
  }
  // A lookup is already on its way: the wait joins those under its id, and the new query object is
  // freed on return.
  if (result == kCertQueryPending) {
    auto waits = certWaits_.find(query->queryId);
    if (waits != certWaits_.end()) waits->second.push_back(std::move(wait));
    *parked = 1;
    return 1;
  }
  if (result == kCertQueryAnswered) {
    *certificate = query->certificate;
    return certificate->IsEmpty() ? 0 : 1;
  }
  return 0;
}

// Resumes what waited for the device-list manager: a whole-user query continues a bind begun in
// BindAgain, a one-certificate query continues every response or message parked by GetSenderCert.
void CMSGE2EContext::OnCertQueryDone(ICertQueryRequest* query) {
  if (!sink_ || !query) return;
  COneCertQueryRequest* one = query->AsOneQuery();
  if (!one) {
    auto rebind = rebindWaits_.find(query->queryId);
    if (rebind == rebindWaits_.end()) return;
    const auto [sessionId, jids] = std::move(rebind->second);
    rebindWaits_.erase(rebind);
    // Looked up afresh, since the session may have gone or its sending key changed while the lists
    // were fetched. A failed query drops the bind.
    const E2ESessionKeyEntry* entry = FindSession(sessionId);
    if (query->resultCode == 0 && entry && IsValidSessionKey(entry->ownSendingKey))
      SendBindCertsWithKey(entry->ownSendingKey, sessionId, jids, true);
    return;
  }
  auto it = certWaits_.find(query->queryId);
  if (it == certWaits_.end()) return;
  // Moved out of the map before the loop, because a handler run from it can park again and change
  // certWaits_.
  std::vector<std::unique_ptr<E2ECertWait>> waits = std::move(it->second);
  certWaits_.erase(it);
  const bool found = query->resultCode == 0 && !one->certificate.IsEmpty();
  for (auto& wait : waits) {
    // parkedText holds a sender's jid for a parked content message and is empty for a parked
    // server response.
    if (wait->parkedText.IsEmpty()) {
      if (wait->response) {
        if (found) {
          OnQueryKeyCipherResponse(wait->response.release());
          continue;
        }
        // No certificate came, so the handler will not run again and its query entry has to be
        // erased here.
        keyCipherQueries_.erase(wait->response->requestId);
      }
      sink_->OnE2EKeyQueryResult(Hux::FromUtf8(wait->keyId), found ? 1 : 0, wait->sessionId, 0);
    } else if (found) {
      // The message is handled from the start, so membership and the other conditions are tested
      // against the present state. Without a certificate it is dropped.
      HandleContentPayload(wait->parkedText, wait->parkedPayload, wait->sessionId);
    }
  }
}

// Takes incoming messages as well as the parked ones from OnCertQueryDone. Kinds other than the
// two return 0.
int CMSGE2EContext::HandleContentPayload(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                                         const Hux::CStringW& sessionId) {
  if (senderJid.IsEmpty() || !payload.content.IsValid()) return 0;
  switch (payload.content.contentKind) {
    case qvx_xmpp::E2EContentInfo::kKind21:
      return OnKeyCipherRequest(senderJid, payload, sessionId);
    case qvx_xmpp::E2EContentInfo::kKind22:
      return OnKeyCipherDelivered(senderJid, payload, sessionId);
    default:
      return 0;
  }
}

// Wraps a held key for the device that asks and sends it straight to that user. A refusal returns
// 0 and sends no reply, so the asker is not told why.
int CMSGE2EContext::OnKeyCipherRequest(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                                       const Hux::CStringW& sessionId) {
  if (!crypto_) return 0;
  const qvx_xmpp::E2EContentInfo& c = payload.content;
  E2ESessionKeyRecord key;
  if (!FindKey(sessionId, Hux::FromUtf8(c.text1), &key)) return 0;
  // A key whose time no owner signed is not passed on under this device's signature.
  if (const E2ESessionKeyEntry* entry = FindSession(sessionId); !entry || entry->openOnly.count({key.key_id, key.owner}))
    return 0;
  // Only a member of the session is given its key.
  if (!IsMember(sessionId, senderJid)) return 0;
  // Keeps the sender and the whole payload, which is all that is needed to handle the request
  // again once the certificate is here.
  auto wait = std::make_unique<E2ECertWait>();
  wait->parkedText = senderJid;
  wait->parkedPayload = payload;
  wait->sessionId = sessionId;
  Hux::CStringA requesterCert;
  int parked = 0;
  if (!GetSenderCert(senderJid, c.triple.second, wait, &requesterCert, &parked)) return 0;
  if (parked) return 1;
  E2EKeyWrapParams block;
  block.s[E2EKeyWrapParams::kWrapSerial] = OwnSerial();
  block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(own_.jid);
  block.s[E2EKeyWrapParams::kWrapCert] = OwnCertUtf8();
  block.s[E2EKeyWrapParams::kUnwrapSerial] = c.triple.second;
  block.s[E2EKeyWrapParams::kUnwrapCert] = requesterCert;
  block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(senderJid);
  block.s[E2EKeyWrapParams::kKeyId] = c.text1;
  block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(sessionId);
  // The key's own time and owner go with it, signed: the owner is named unless it is this user.
  const Hux::CStringW user = KeyUser(key);
  // When this user passes on a key of C, C is named. For a key of its own the name stays empty,
  // and SplitCipher on the other side puts the sender in its place.
  const Hux::CStringW namedOwner = user == own_.jid ? Hux::CStringW() : user;
  block.binding = KeyCipherBinding(key.creation_time, namedOwner);
  E2ECryptoBuffer buffer;
  E2EPeerCertRecord cached;
  cached.ownSerialFilter = cert_.current.serial;
  const Hux::CStringW requesterSerial = Hux::FromUtf8(c.triple.second);
  const bool known = GetPeerCert(senderJid, requesterSerial, &cached) && cached.IsComplete();
  if (known) crypto_->Decode(Hux::ToUtf8(cached.certificate), buffer.s[0]);
  buffer.s[1] = key.key;
  if (!crypto_->WrapKeyForDevice(block, buffer)) return 0;
  Hux::CStringA certText;
  if (!known && crypto_->Encode(buffer.s[0], certText))
    CacheAndSavePeerCert({requesterSerial, senderJid, Hux::FromUtf8(certText), cert_.current.serial});
  Hux::CStringA cipher;
  // The time and owner must be the ones that went into block.binding, because the receiver
  // rebuilds the binding from this text before it unwraps.
  if (!JoinCipher(buffer, key.creation_time, namedOwner, &cipher)) return 0;
  // Starting from the request returns the key id and the triple unchanged; the asker needs both to
  // recognise its own request.
  qvx_xmpp::E2EActionParam reply = payload;
  reply.content.contentKind = qvx_xmpp::E2EContentInfo::kKind22;
  reply.content.pairText1 = OwnSerial();
  reply.content.pairText2 = cipher;
  return SendContentMessage(senderJid, reply);
}

// The asking side of the exchange: matches the reply to a recorded ask, opens the cipher and adds
// the key. The ask is erased only after the key was added, so after a cipher that fails to open
// another member's reply can still be used.
int CMSGE2EContext::OnKeyCipherDelivered(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                                         const Hux::CStringW& sessionId) {
  if (!crypto_ || !sink_) return 0;
  const qvx_xmpp::E2EContentInfo& c = payload.content;
  // The reply is addressed to the asking user, not to the group, so the session asked about is
  // taken from the echoed triple; the session the message came in is only the fallback.
  const Hux::CStringW session = c.triple.third.IsEmpty() ? sessionId : Hux::FromUtf8(c.triple.third);
  if (c.pairValue != 0 || c.pairText2.IsEmpty()) return 0;
  // Only this device asked: a delivery for another device of the user is not ours to open.
  if (c.triple.first != Hux::ToUtf8(cert_.deviceId) || c.triple.second != OwnSerial()) return 0;
  const Hux::CStringW keyId = Hux::FromUtf8(c.text1);
  // Only an answer to this device's own request, from a member of that session: a key nobody asked for
  // would become the session's current key.
  if (!keyCipherAsks_.count({keyId, session}) || !IsMember(session, senderJid)) return 0;
  E2ESessionKeyEntry* entry = FindEntry(session, true);
  if (!entry) return 0;
  // The key may have come another way in the meantime; the one held is kept.
  if (GetKey(*entry, keyId, Hux::CStringW(), nullptr)) return 1;
  auto wait = std::make_unique<E2ECertWait>();
  wait->parkedText = senderJid;
  wait->parkedPayload = payload;
  // The incoming session id is parked, not the resolved one, because the second run derives the
  // session from the triple again.
  wait->sessionId = sessionId;
  Hux::CStringA ownerCert;
  int parked = 0;
  if (!GetSenderCert(senderJid, c.pairText1, wait, &ownerCert, &parked)) return 0;
  if (parked) return 1;
  // Only a definite kDeviceNotListed refuses; a sender whose device list is still unknown passes
  // this test.
  if (SignerListing(senderJid, {}, Hux::FromUtf8(c.pairText1), nullptr) == kDeviceNotListed) return 0;
  E2EKeyWrapParams block;
  block.s[E2EKeyWrapParams::kWrapSerial] = c.pairText1;
  block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(senderJid);
  block.s[E2EKeyWrapParams::kWrapCert] = ownerCert;
  block.s[E2EKeyWrapParams::kUnwrapSerial] = OwnSerial();
  block.s[E2EKeyWrapParams::kUnwrapCert] = OwnCertUtf8();
  block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(own_.jid);
  block.s[E2EKeyWrapParams::kKeyId] = c.text1;
  // Turned to the sender's view of the session, as in OnQueryKeyCipherResponse: a one-to-one
  // session becomes the own jid, a group id stays.
  block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(session == senderJid ? own_.jid : session);
  E2ECryptoBuffer buffer;
  Hux::Time keyTime;
  Hux::CStringW owner;
  if (!SplitCipher(c.pairText2, senderJid, &buffer, &block, &keyTime, &owner) || !IsMember(session, owner)) return 0;
  E2EPeerCertRecord cached;
  cached.ownSerialFilter = cert_.current.serial;
  const Hux::CStringW ownerSerial = Hux::FromUtf8(c.pairText1);
  const bool known = GetPeerCert(senderJid, ownerSerial, &cached) && cached.IsComplete();
  if (known) crypto_->Decode(Hux::ToUtf8(cached.certificate), buffer.s[0]);
  // Reads the cipher parts SplitCipher put in slots 2 and 3 and leaves the plain key in slot 1.
  if (!crypto_->UnwrapKeyCipher(block, buffer)) return 0;
  Hux::CStringA certText;
  if (!known && crypto_->Encode(buffer.s[0], certText))
    CacheAndSavePeerCert({ownerSerial, senderJid, Hux::FromUtf8(certText), cert_.current.serial});
  E2ESessionKeyRecord key;
  key.owner = senderJid;
  key.key = buffer.s[1];
  key.key_id = keyId;
  // The owner's time when it is signed; else this clock's, and the key only opens.
  key.creation_time = keyTime.is_null() ? Hux::Time::Now() : keyTime;
  key.session_id = session;
  key.identity_jid = owner;
  key.identity_serial = ownerSerial;
  if (!AddKey(*entry, key, !keyTime.is_null())) return 0;
  keyCipherAsks_.erase({keyId, session});
  // As with a server answer, only a key with a signed time is written to the store.
  if (!keyTime.is_null()) SaveKey(key);
  sink_->OnE2EKeyQueryResult(keyId, 1, session, 0);
  sink_->RetryPendingDecryption();
  return 1;
}

// The reverse of JoinCipher: decodes the two cipher parts into slots 2 and 3 and rebuilds the
// binding the sender signed. keyTime, owner and the binding are set only after everything decoded,
// so the caller must not use them when this returns 0.
int CMSGE2EContext::SplitCipher(const Hux::CStringA& text, const Hux::CStringW& sender, E2ECryptoBuffer* buffer,
                                E2EKeyWrapParams* block, Hux::Time* keyTime, Hux::CStringW* owner) {
  KeyCipherText parts;
  if (!ParseKeyCipher(text, &parts)) return 0;
  if (!crypto_->Decode(parts.first, buffer->s[2]) || !crypto_->Decode(parts.second, buffer->s[3])) return 0;
  Hux::CStringA named;
  // An owner part that is present but decodes to nothing is refused, not read as the sender's own
  // key.
  if (!parts.owner.IsEmpty() && (!crypto_->Decode(parts.owner, named) || named.IsEmpty())) return 0;
  *keyTime = parts.keyTime;
  *owner = named.IsEmpty() ? sender : Hux::FromUtf8(named);
  // Without a time the binding stays empty, and the callers then treat the key as one that only
  // opens.
  block->binding = parts.keyTime.is_null() ? Hux::CStringA() : KeyCipherBinding(parts.keyTime, Hux::FromUtf8(named));
  return 1;
}

// Expects the cipher parts that WrapKeyForDevice left in slots 2 and 3. False when a part cannot
// be encoded or the formatted text comes out empty.
bool CMSGE2EContext::JoinCipher(const E2ECryptoBuffer& buffer, Hux::Time keyTime, const Hux::CStringW& owner,
                                Hux::CStringA* text) {
  KeyCipherText parts;
  if (!crypto_->Encode(buffer.s[2], parts.first) || !crypto_->Encode(buffer.s[3], parts.second)) return false;
  parts.keyTime = keyTime;
  // An empty owner is left out of the text, which the reader takes to mean the sender.
  if (!owner.IsEmpty() && !crypto_->Encode(Hux::ToUtf8(owner), parts.owner)) return false;
  *text = FormatKeyCipher(parts);
  return !text->IsEmpty();
}

}  // namespace ns_kelu_messager
