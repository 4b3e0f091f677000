// Session keys: one entry per chat session, the current key chosen the same way on every client, the
// own sending key renewed lazily, and the certificates of peer devices the exchanges need.

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/kelu_group.h"

namespace ns_kelu_messager {

namespace {
// A configured period counts only when it is above the minimum: 61 is used as it is, while 60, 0
// or a negative value gives 1440.
constexpr int kDefaultKeyRefreshMinutes = 1440;
constexpr int kMinKeyRefreshMinutes = 60;
constexpr int kStoredKeyBytes = 32;
}  // namespace

const E2ESessionKeyEntry* CMSGE2EContext::FindSession(const Hux::CStringW& sessionId) const {
  auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : it->second.get();
}

// An empty id gets no entry even with create set. Entries sit behind unique_ptr, so a returned
// pointer stays good while other sessions are added to the map.
E2ESessionKeyEntry* CMSGE2EContext::FindEntry(const Hux::CStringW& sessionId, bool create) {
  if (sessionId.IsEmpty()) return nullptr;
  auto it = sessions_.find(sessionId);
  if (it != sessions_.end()) return it->second.get();
  if (!create) return nullptr;
  auto entry = std::make_unique<E2ESessionKeyEntry>();
  entry->sessionId = sessionId;
  entry->group = IsRoomJid(sessionId) ? 1 : 0;
  return sessions_.emplace(sessionId, std::move(entry)).first->second.get();
}

void CMSGE2EContext::SaveKey(const E2ESessionKeyRecord& record) {
  if (IMessengerE2EDBAPI* store = Store()) store->SaveSessionKey(record);
}

// Works only on an entry that already exists and returns 1 once a key is made, 0 otherwise. A
// failed key generation leaves the entry as it was, since AddKey runs after it.
int CMSGE2EContext::CreateSessionKey(const Hux::CStringW& sessionId, int announce, const Hux::CStringW& keyId,
                                     int withIdentity) {
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  if (sessionId.IsEmpty() || !entry || !crypto_) return 0;
  E2ESessionKeyRecord record;
  record.key_id = keyId.IsEmpty() ? NewKeyId() : keyId;
  if (!crypto_->GenerateKey(record.key)) return 0;
  record.owner = own_.device;
  record.local_flag = 1;
  record.creation_time = Hux::Time::Now();
  record.session_id = sessionId;
  // AddKey takes a local key as the sending key only when it carries an identity serial. Without
  // the identity the new key can still become current, but ownSendingKey is not set from it.
  if (withIdentity) {
    record.identity_jid = own_.jid;
    record.identity_serial = cert_.current.serial;
  }
  AddKey(*entry, record);
  if (announce) {
    // A room is named by its own id and has no single receiver. In a one-to-one chat the peer is
    // the receiver and the session is given as this user's jid, which is how the peer names the
    // same chat.
    const E2EIdentity receiver{entry->group ? Hux::CStringW() : sessionId, {}, {}};
    E2EControlRecord control(own_, receiver, entry->group ? sessionId : own_.jid, record.key_id);
    if (control.SetNewKey()) SendControlMessage(control);
  }
  SaveKey(record);
  return 1;
}

// Returns the entry's state, not success; whether a key was made is told through created alone. A
// sending key that is still fresh is kept even when force is set.
int CMSGE2EContext::EnsureSessionKey(const Hux::CStringW& sessionId, int force, int* created, int withIdentity) {
  if (created) *created = 0;
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  if (!sink_ || !entry) return 4;
  const int configured = sink_->GetE2EKeyRefreshPeriod();
  const int period = configured > kMinKeyRefreshMinutes ? configured : kDefaultKeyRefreshMinutes;
  if (IsFreshSessionKey(entry->ownSendingKey, Hux::Time::Now(), period)) return entry->state;
  // ExpireKeys stands first so that it runs with force too. Without force, a new key is made only
  // if a valid current key was just dropped, so a session that had none stays without.
  if (ExpireKeys(*entry) || force) {
    const int made = CreateSessionKey(sessionId, 0, Hux::CStringW(), withIdentity);
    if (created) *created = made;
  }
  return entry->state;
}

int CMSGE2EContext::PrepareSessionForSend(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& members) {
  if (!crypto_ || !sink_ || !Requests()) return kE2ENoService;
  if (!IsReady()) return kE2ENotReady;
  if (!FindEntry(sessionId, false)) {
    // A session's first send makes its entry.
    if (!FindEntry(sessionId, true)) return kE2EIncomplete;
  }
  int created = 0;
  // Force makes a key for a session that never had one, and the identity flag lets that key become
  // ownSendingKey, which the bind below reads.
  if (EnsureSessionKey(sessionId, 1, &created, 1) != kSessionHasKey) return kE2EBadInput;
  if (!created) return kE2EOk;
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  return SendBindCertsWithKey(entry->ownSendingKey, sessionId, members);
}

// Makes no key itself: it drops the current and sending keys, and the next PrepareSessionForSend
// makes the new one.
int CMSGE2EContext::RenewSessionKey(const Hux::CStringW& sessionId) {
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  if (!entry) return 0;
  ExpireKeys(*entry);
  return 1;
}

// Settles two different keys under one id without regard to arrival order: the smaller digest of
// the digest wins, compared over its first 32 characters. If one starts with "0a" and the other
// with "7f", the first wins whichever came first. A failed digest or a tie keeps the current key.
bool CMSGE2EContext::PrefersByDoubleDigest(const Hux::CStringA& candidate, const Hux::CStringA& current) {
  if (!crypto_) return false;
  auto twice = [this](const Hux::CStringA& key, Hux::CStringA* out) {
    Hux::CStringA once;
    return crypto_->Digest(key, once) && crypto_->Digest(once, *out);
  };
  Hux::CStringA a, b;
  if (!twice(candidate, &a) || !twice(current, &b)) return false;
  return a.str().substr(0, 32) < b.str().substr(0, 32);
}

// A local record may have been made without an identity, so its user is taken from own_ and not
// from identity_jid.
Hux::CStringW CMSGE2EContext::KeyUser(const E2ESessionKeyRecord& record) const {
  return record.local_flag ? own_.jid : record.identity_jid;
}

bool CMSGE2EContext::MayBecomeCurrent(const E2ESessionKeyEntry& entry, const E2ESessionKeyRecord& record) {
  if (entry.openOnly.count({record.key_id, record.owner})) return false;
  // A key dated ahead of this clock would stay current against every later key.
  if (record.creation_time > Hux::Time::Now() + Hux::TimeDelta::FromMinutes(kE2EKeyTimeAheadMinutes)) return false;
  // Only a key of a member of the session now, whichever road it came by (a stored one too).
  return IsMember(entry.sessionId, KeyUser(record));
}

// The first record under an id and owner stays: a second one returns 0 and changes nothing, even
// if its key bytes differ.
int CMSGE2EContext::AddKey(E2ESessionKeyEntry& entry, const E2ESessionKeyRecord& record, bool timeSigned) {
  if (!IsValidSessionKey(record)) return 0;
  auto& byOwner = entry.keys[record.key_id];
  if (byOwner.count(record.owner)) return 0;
  byOwner.emplace(record.owner, record);
  // Must be noted before MayBecomeCurrent is asked below, as that call reads openOnly to refuse
  // the key.
  if (!timeSigned) entry.openOnly.insert({record.key_id, record.owner});
  entry.state = kSessionHasKey;
  E2ESessionKeyRecord& current = entry.currentKey;
  if (!MayBecomeCurrent(entry, record)) {
    // Kept among the keys only: it opens what was written under it, but is never written under.
  } else if (!IsValidSessionKey(current)) {
    current = record;
  } else if (current.key_id != record.key_id) {
    // Between different ids the later creation time wins; on equal times the current key stays.
    if (record.creation_time.ToTimeT() > current.creation_time.ToTimeT()) current = record;
  } else if (current.key != record.key && PrefersByDoubleDigest(record.key, current.key)) {
    current = record;
  }
  // Chosen apart from the current key: the session may have another member's key as current while
  // this device goes on sending under its own.
  if (record.local_flag && !record.identity_serial.IsEmpty()) entry.ownSendingKey = record;
  return 1;
}

// Looks for the exact owner first, then falls back to the first key under the id, relabelled with
// the owner asked for. A hit therefore does not prove whose key it is; FindKeyOf is the lookup
// that does.
bool CMSGE2EContext::GetKey(const E2ESessionKeyEntry& entry, const Hux::CStringW& keyId, const Hux::CStringW& owner,
                            E2ESessionKeyRecord* out) const {
  if (keyId.IsEmpty()) return false;
  E2ESessionKeyRecord found;
  if (entry.currentKey.owner == owner && entry.currentKey.key_id == keyId) {
    found = entry.currentKey;
  } else {
    auto it = entry.keys.find(keyId);
    if (it == entry.keys.end() || it->second.empty()) return false;
    auto byOwner = it->second.find(owner);
    if (byOwner != it->second.end()) {
      found = byOwner->second;
    } else {
      found = it->second.begin()->second;
      if (!owner.IsEmpty()) found.owner = owner;
    }
  }
  // The record is copied out before its validity is known, so it may be used only when the result
  // is true.
  if (out) *out = found;
  return IsValidSessionKey(found);
}

// The current key, the sending key and the map hold separate copies of a record, so each needs its
// own flag. Returns the row id of the marked record, or -1 when the map has no key under the id.
int32_t CMSGE2EContext::MarkKeyBound(E2ESessionKeyEntry& entry, const Hux::CStringW& keyId) {
  if (entry.currentKey.key_id == keyId) entry.currentKey.bound_flag = 1;
  // A blank sending key has an empty id, which would match an empty keyId without the second test.
  if (entry.ownSendingKey.key_id == keyId && !keyId.IsEmpty()) {
    entry.ownSendingKey.bound_flag = 1;
    for (auto& [owner, key] : entry.keys[keyId])
      if (owner == entry.ownSendingKey.owner) key.bound_flag = 1;
    return entry.ownSendingKey.row_id;
  }
  auto it = entry.keys.find(keyId);
  if (it == entry.keys.end() || it->second.empty()) return -1;
  it->second.begin()->second.bound_flag = 1;
  return it->second.begin()->second.row_id;
}

// The sending key is cleared in every case, but the result is 1 only if a valid current key was
// dropped. The keys map is left alone, so earlier messages can still be opened.
int CMSGE2EContext::ExpireKeys(E2ESessionKeyEntry& entry) {
  entry.ownSendingKey = E2ESessionKeyRecord();
  if (!IsValidSessionKey(entry.currentKey)) return 0;
  entry.currentKey = E2ESessionKeyRecord();
  entry.state = kSessionNoKey;
  return 1;
}

// Asks with an empty owner, so GetKey's fallback usually decides. An unknown session gets an entry
// as a side effect.
int CMSGE2EContext::FindKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, E2ESessionKeyRecord* out) {
  if (sessionId.IsEmpty() || keyId.IsEmpty()) return 0;
  E2ESessionKeyEntry* entry = FindEntry(sessionId, true);
  return entry && GetKey(*entry, keyId, Hux::CStringW(), out) ? 1 : 0;
}

bool CMSGE2EContext::FindKeyOf(const Hux::CStringW& sessionId, const Hux::CStringW& keyId,
                               const Hux::CStringW& senderJid, E2ESessionKeyRecord* out) {
  if (sessionId.IsEmpty() || keyId.IsEmpty()) return false;
  const E2ESessionKeyEntry* entry = FindEntry(sessionId, true);
  if (!entry) return false;
  auto it = entry->keys.find(keyId);
  if (it == entry->keys.end()) return false;
  // A key of one user never opens a body another sender wrote, and a stored key of no known user (an older
  // record) opens none: its writer cannot be told. The body then waits for its writer's key.
  for (const auto& [owner, key] : it->second) {
    // The map is ordered by owner, which for this device's keys is a device and not a user, so the
    // sender is compared with KeyUser. One id may hold keys of several owners, hence the loop.
    if (KeyUser(key) == senderJid && IsValidSessionKey(key)) {
      if (out) *out = key;
      return true;
    }
  }
  return false;
}

// Stored keys pass through AddKey like new ones, so the same rules pick the current key.
// Incomplete records and keys not exactly 32 bytes long are skipped.
void CMSGE2EContext::LoadSessionKeysIntoEntries(const std::vector<E2ESessionKeyRecord>& keys) {
  for (const E2ESessionKeyRecord& key : keys) {
    if (key.key_id.IsEmpty() || key.session_id.IsEmpty() || key.owner.IsEmpty() ||
        key.key.GetLength() != kStoredKeyBytes)
      continue;
    if (E2ESessionKeyEntry* entry = FindEntry(key.session_id, true)) AddKey(*entry, key);
  }
}

// The state is kept even with no sink to tell. AddKey and ExpireKeys write the state directly, so
// a change made there sends no notice.
void CMSGE2EContext::SetSessionKeyState(E2ESessionKeyEntry& entry, int state, int code) {
  entry.state = state;
  if (sink_) sink_->NotifySessionKeyState(entry.sessionId, entry.currentKey.key_id, state, code);
}

void CMSGE2EContext::CachePeerCert(const E2EPeerCertRecord& record) {
  if (record.IsUsable()) peerCerts_[record.jid][record.deviceKey] = record;
}

// The record is input as well as output: a filter set in it must match the cached certificate, and
// an empty one accepts any. A hit overwrites the whole record, filter included, so reset it before
// using the record for another lookup.
bool CMSGE2EContext::LookupPeerCert(const Hux::CStringW& jid, const Hux::CStringW& deviceKey,
                                    E2EPeerCertRecord* record) const {
  if (deviceKey.IsEmpty()) return false;
  auto user = peerCerts_.find(jid);
  if (user == peerCerts_.end()) return false;
  auto device = user->second.find(deviceKey);
  if (device == user->second.end()) return false;
  if (!record->ownSerialFilter.IsEmpty() && device->second.ownSerialFilter != record->ownSerialFilter) return false;
  *record = device->second;
  return true;
}

int CMSGE2EContext::GetPeerCert(const Hux::CStringW& jid, const Hux::CStringW& deviceKey, E2EPeerCertRecord* record) {
  if (deviceKey.IsEmpty() || !record) return 0;
  if (LookupPeerCert(jid, deviceKey, record)) return 1;
  IMessengerE2EDBAPI* store = Store();
  WideStringQuad quad;
  if (!store || !store->LoadKeyRecord(deviceKey, quad)) return 0;
  E2EPeerCertRecord loaded = E2EPeerCertRecord::FromQuad(quad);
  // A stored record of another user under the same device key is not this peer's.
  if (loaded.jid != jid || !loaded.IsUsable()) return 0;
  // Checked before caching, so a stored certificate that fails the filter does not replace the
  // cached one.
  if (!record->ownSerialFilter.IsEmpty() && loaded.ownSerialFilter != record->ownSerialFilter) return 0;
  CachePeerCert(loaded);
  *record = loaded;
  return 1;
}

void CMSGE2EContext::CacheAndSavePeerCert(const E2EPeerCertRecord& record) {
  CachePeerCert(record);
  if (IMessengerE2EDBAPI* store = Store(); store && record.IsUsable()) store->SaveKeyRecord(record.ToQuad());
}

// Only a device that is not listed sets off a query for the user's certificates. The result was
// taken before that query, so this call still returns not listed.
int CMSGE2EContext::SignerListing(const Hux::CStringW& jid, const Hux::CStringW& deviceId, const Hux::CStringW& serial,
                                  E2EPeerDeviceRecord* listed) {
  const int listing = devices_.FindListedDevice(jid, deviceId, serial, listed);
  if (listing == kDeviceNotListed) QueryCertsOfUsers(Hux::ToUtf8(jid), {jid}, 1);
  return listing;
}

}  // namespace ns_kelu_messager
