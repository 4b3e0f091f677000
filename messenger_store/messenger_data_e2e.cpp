// End-to-end key storage over the key-value settings and the database's E2E sub-store. Every secret is
// sealed (AES-256-GCM under the per-user key of the secret store) with a context naming its field, so a
// sealed value copied into another field does not open.

#include <string>

#include "hux/base64.h"
#include "hux/number.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// These names locate the stored values, so changing one orphans what was saved under it. The first
// three hold sealed texts; the other four are written as given by SaveTextAndTime.
constexpr char16_t kKeyMyCertificate[] = u"e2e_my_pub_cert_v1";
constexpr char16_t kKeyMyPrivatePem[] = u"e2e_my_private_pem";
constexpr char16_t kKeyMyPemPassword[] = u"e2e_my_pem_psw";
constexpr char16_t kKeyMySerial[] = u"e2ev2_my_csn";
constexpr char16_t kKeyPrevCertTime[] = u"e2ev2_prev_cert_time";
constexpr char16_t kKeyMyDeviceListVersion[] = u"e2ev2_dl_my_version";
constexpr char16_t kKeyDeviceListSyncTime[] = u"e2ev2_dl_sync_time";
// 129600 minutes / 1440 per day = 90 days.
constexpr int kE2ESessionKeyMaxMinutes = 129600;

// The order must match the field arrays in SealDevice and UnsealDevice. Stored values are bound to
// these texts, so after a change or a swap they would no longer open.
constexpr const char* kDeviceContexts[] = {"e2e.device.certificate", "e2e.device.private_key",
                                           "e2e.device.key_password"};

// Empty for an empty input or a failed seal.
Hux::CStringW Seal(const Hux::SecretStore& secrets, const Hux::CStringW& text, const char* context) {
  // An empty text stays empty, so a field without a value can be told from a sealed one by looking
  // at the stored text.
  return text.IsEmpty() ? Hux::CStringW() : secrets.SealText(text, context);
}

// Empty for an empty input or a value that does not open.
Hux::CStringW Unseal(const Hux::SecretStore& secrets, const Hux::CStringW& sealed, const char* context) {
  Hux::CStringW plain;
  // A failure returns a new empty string, not plain, so whatever OpenText may have left there does
  // not reach the caller.
  if (sealed.IsEmpty() || !secrets.OpenText(sealed, plain, context)) return Hux::CStringW();
  return plain;
}

// Overwrites the fields in place, so callers pass a copy and their own record stays readable.
void SealDevice(const Hux::SecretStore& secrets, E2EPeerDeviceRecord& device) {
  Hux::CStringW* fields[] = {&device.Certificate, &device.PrivateKey, &device.KeyPassword};
  for (size_t i = 0; i < 3; ++i) *fields[i] = Seal(secrets, *fields[i], kDeviceContexts[i]);
}

// The first field is replaced only by a non-empty text when asked.
void UnsealDevice(const Hux::SecretStore& secrets, E2EPeerDeviceRecord& device, bool keepEmptyFirst) {
  Hux::CStringW* fields[] = {&device.Certificate, &device.PrivateKey, &device.KeyPassword};
  for (size_t i = 0; i < 3; ++i) {
    Hux::CStringW plain = Unseal(secrets, *fields[i], kDeviceContexts[i]);
    // LoadDevice asks for this: a certificate that yields no text leaves the field as it was
    // loaded. The private key and the password are replaced in either case, if need be by an empty
    // text.
    if (i == 0 && keepEmptyFirst && plain.IsEmpty()) continue;
    *fields[i] = plain;
  }
}

// A stable keyed hash of a key record's id, so the record is found without storing the id.
Hux::CStringW KeyRecordHandle(const Hux::SecretStore& secrets, const Hux::CStringW& id) {
  // The id is part of the derivation label: "A1" gives "e2e.key_record.id:A1". The same id yields
  // the same handle, which makes a look-up by equality possible. Sealing would not do, since
  // AES-GCM needs a fresh nonce each time and equal ids would give different texts.
  std::vector<uint8_t> mac = secrets.DeriveKey("e2e.key_record.id:" + Hux::Utf16ToUtf8(id.view()));
  if (mac.empty()) return Hux::CStringW();
  return Hux::CStringW(Hux::Utf8ToUtf16(Hux::EncodeBase64(mac.data(), mac.size())));
}

// Sealed bytes are binary, so they are stored as Base64. An empty result means no key or a failed
// seal, and SaveSessionKey refuses to store it.
Hux::CStringA SealBytes(const Hux::SecretStore& secrets, const Hux::CStringA& bytes) {
  if (bytes.IsEmpty()) return Hux::CStringA();
  std::vector<uint8_t> sealed = secrets.Seal(bytes.view(), "e2e.session_key");
  if (sealed.empty()) return Hux::CStringA();
  return Hux::CStringA(Hux::EncodeBase64(sealed.data(), sealed.size()));
}

// Reverses SealBytes: Base64 first, then the seal, under the same context. Empty input, bad Base64
// and a seal that does not open all end as an empty result, which LoadSessionKeys takes as a sign
// to drop the key.
Hux::CStringA UnsealBytes(const Hux::SecretStore& secrets, const Hux::CStringA& stored) {
  std::string raw, plain;
  if (stored.IsEmpty() || !Hux::DecodeBase64(stored.view(), &raw)) return Hux::CStringA();
  if (!secrets.Open(std::vector<uint8_t>(raw.begin(), raw.end()), plain, "e2e.session_key")) return Hux::CStringA();
  return Hux::CStringA(plain);
}

}  // namespace

// Null without a database, so each caller tests the result before use.
IMessengerE2EStore* CKeluMessengerData::E2EStore() const { return db_ ? db_->GetE2EStore() : nullptr; }

// Three outcomes: -1 if a store or the sink is missing, 0 if the E2E store reports nothing loaded,
// 1 on success. On success the sealed fields in out have been replaced by their opened texts, or
// by empty ones where opening failed.
int CKeluMessengerData::LoadDevices(const Hux::CStringW& selector, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets) return -1;
  if (!e2e->LoadDevices(selector, out)) return 0;
  for (auto& [serial, device] : out) UnsealDevice(*secrets, device, false);
  return 1;
}

// The record is both query and result: the caller fills in what identifies the device, and the
// store completes it. A missing store gives 0 here, not -1 as in LoadDevices.
int CKeluMessengerData::LoadDevice(E2EPeerDeviceRecord& device) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets || !e2e->LoadDevice(device)) return 0;
  UnsealDevice(*secrets, device, true);
  return 1;
}

// A sealed copy is written, so the caller's record keeps its clear texts. Replacing goes through
// update mode 0, the mode in which UpdateDevice also hands over sealed fields.
int CKeluMessengerData::AddDevice(const E2EPeerDeviceRecord& device, int replace) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets) return -1;
  E2EPeerDeviceRecord copy = device;
  SealDevice(*secrets, copy);
  if (replace) {
    e2e->UpdateDevice(copy, 0);
    return -1;
  }
  return e2e->AddDevice(copy);
}

// Mode 0 needs the secret store and answers -1 without it; the other modes work without one. A new
// mode that writes the certificate, the private key or its password has to take the sealing path
// too.
int CKeluMessengerData::UpdateDevice(const E2EPeerDeviceRecord& device, int mode) {
  IMessengerE2EStore* e2e = E2EStore();
  if (!e2e || !sink_) return 0;
  // Other modes write only the fields kept in the clear.
  if (mode != 0) return e2e->UpdateDevice(device, mode);
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!secrets) return -1;
  E2EPeerDeviceRecord copy = device;
  SealDevice(*secrets, copy);
  return e2e->UpdateDevice(copy, 0);
}

// Both arguments are passed on in the clear. Nothing is sealed or opened, so this works without
// the secret store.
int CKeluMessengerData::DeleteDevices(const Hux::CStringW& userJid, const Hux::CStringW& certSerial) {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e && sink_ ? e2e->DeleteDevices(userJid, certSerial) : 0;
}

int CKeluMessengerData::ClearDevices() {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e && sink_ ? e2e->ClearDevices() : 0;
}

// Of the four texts, s1 is replaced by its keyed handle and s3 is sealed, while s2 and s4 are
// stored as they are. The first three must not be empty; s4 may be.
int CKeluMessengerData::SaveKeyRecord(const WideStringQuad& record) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets) return 0;
  if (record.s1.IsEmpty() || record.s2.IsEmpty() || record.s3.IsEmpty()) return 0;
  WideStringQuad copy = record;
  copy.s3 = Seal(*secrets, record.s3, "e2e.key_record.secret");
  copy.s1 = KeyRecordHandle(*secrets, record.s1);
  // A failed derivation or seal shows up as an empty text. Stopping here avoids storing a record
  // that could not be found or opened again.
  if (copy.s1.IsEmpty() || copy.s3.IsEmpty()) return 0;
  return e2e->SaveKeyRecord(copy);
}

// On entry record supplies s2 and s4 for the search; on success s1, s2 and s3 are filled in and s4
// is left alone. The work is done on a separate query, so a failure leaves record unchanged.
int CKeluMessengerData::LoadKeyRecord(const Hux::CStringW& id, WideStringQuad& record) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets || id.IsEmpty()) return 0;
  WideStringQuad query;
  query.s1 = KeyRecordHandle(*secrets, id);
  query.s2 = record.s2;
  query.s4 = record.s4;
  if (query.s1.IsEmpty() || !e2e->LoadKeyRecord(query)) return 0;
  Hux::CStringW secret = Unseal(*secrets, query.s3, "e2e.key_record.secret");
  if (secret.IsEmpty()) return 0;
  // The store knows the handle alone, and the id cannot be read back from it, so the caller's id
  // is put in its place.
  record.s1 = id;
  record.s2 = query.s2;
  record.s3 = secret;
  return 1;
}

int CKeluMessengerData::CallE2EStoreWithTwoZeros() {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e ? e2e->ExecWithTwoZeros(0, 0) : 0;
}

int CKeluMessengerData::CallE2EStoreNoArgs() {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e ? e2e->ExecNoArgs() : 0;
}

// The key is sealed in a copy. A key that is empty or fails to seal is refused before the store is
// touched.
int CKeluMessengerData::SaveSessionKey(const E2ESessionKeyRecord& key) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !sink_ || !secrets) return 0;
  E2ESessionKeyRecord copy = key;
  copy.key = SealBytes(*secrets, key.key);
  if (copy.key.IsEmpty()) return 0;
  return e2e->SaveSessionKey(copy);
}

// Purges before loading, so keys past the age limit are not handed out. Results are appended to
// out, and keys that do not open are skipped without an error: three stored keys of which one
// fails add two, and the result is still 1.
int CKeluMessengerData::LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) {
  IMessengerE2EStore* e2e = E2EStore();
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!e2e || !secrets) return 0;
  e2e->PurgeOldSessionKeys(kE2ESessionKeyMaxMinutes, kE2ESessionKeyMaxMinutes);
  std::vector<E2ESessionKeyRecord> stored;
  if (!e2e->LoadSessionKeys(stored)) return 0;
  for (E2ESessionKeyRecord& key : stored) {
    key.key = UnsealBytes(*secrets, key.key);
    if (!key.key.IsEmpty()) out.push_back(std::move(key));
  }
  return 1;
}

int CKeluMessengerData::MarkSessionKeyBound(int32_t keyRowId) {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e ? e2e->MarkSessionKeyBound(keyRowId) : 0;
}

// Uses the same limits as LoadSessionKeys, so a purge between loads removes nothing that the next
// load would have kept.
int CKeluMessengerData::PurgeOldSessionKeys() {
  IMessengerE2EStore* e2e = E2EStore();
  return e2e ? e2e->PurgeOldSessionKeys(kE2ESessionKeyMaxMinutes, kE2ESessionKeyMaxMinutes) : 0;
}

// Each part is sealed under a context of its own, which must stay equal to the one
// LoadMyCertificate uses for the same key. All three are sealed before the first write.
int CKeluMessengerData::SaveMyCertificate(const Hux::CStringW& certificate, const Hux::CStringW& privateKeyPem,
                                          const Hux::CStringW& password) {
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!secrets) return 0;
  Hux::CStringW sealed[] = {Seal(*secrets, certificate, "e2e.my_certificate"),
                            Seal(*secrets, privateKeyPem, "e2e.my_private_pem"),
                            Seal(*secrets, password, "e2e.my_pem_password")};
  if (!db_) return 0;
  db_->SaveStringValue(kKeyMyCertificate, sealed[0]);
  db_->SaveStringValue(kKeyMyPrivatePem, sealed[1]);
  db_->SaveStringValue(kKeyMyPemPassword, sealed[2]);
  return 1;
}

// Returns 1 once both stores are there, even if a part is absent or does not open; that part comes
// back empty, replacing what the caller's string held. Check the texts, not just the result.
int CKeluMessengerData::LoadMyCertificate(Hux::CStringW& certificate, Hux::CStringW& privateKeyPem,
                                          Hux::CStringW& password) {
  const Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (!secrets || !db_) return 0;
  // out is a reference, so the loop below writes to the caller's strings although it copies each
  // Field.
  struct Field {
    const char16_t* key;
    Hux::CStringW& out;
    const char* context;
  };
  for (Field field : {Field{kKeyMyCertificate, certificate, "e2e.my_certificate"},
                      Field{kKeyMyPrivatePem, privateKeyPem, "e2e.my_private_pem"},
                      Field{kKeyMyPemPassword, password, "e2e.my_pem_password"}}) {
    // Declared inside the loop, so an absent value cannot pick up the text of the field before it.
    Hux::CStringW stored;
    db_->LoadStringValue(field.key, stored);
    field.out = Unseal(*secrets, stored, field.context);
  }
  return 1;
}

// Both values must be stored for a result of 1. A time text that does not parse leaves time as it
// was and still counts as success, so callers should set time beforehand. On a result of 0 text
// may already have been overwritten.
int CKeluMessengerData::LoadTextAndTime(const char16_t* textKey, const char16_t* timeKey, Hux::CStringW& text,
                                        int64_t& time) {
  if (!db_ || !db_->LoadStringValue(textKey, text)) return 0;
  Hux::CStringW timeText;
  if (!db_->LoadStringValue(timeKey, timeText)) return 0;
  int64_t parsed = 0;
  if (Hux::StringToInt64(timeText, &parsed)) time = parsed;
  return 1;
}

// The time is written even if the text was refused, and 1 means that both writes succeeded.
// LoadTextAndTime needs both values.
int CKeluMessengerData::SaveTextAndTime(const char16_t* textKey, const char16_t* timeKey, const Hux::CStringW& text,
                                        int64_t time) {
  if (!db_) return 0;
  int first = db_->SaveStringValue(textKey, text);
  int second = db_->SaveStringValue(timeKey, Hux::Int64ToStringW(time));
  return first && second ? 1 : 0;
}

// The serial and its time form a pair; SaveMySerial must name the same two keys, or the load finds
// stale values or none.
int CKeluMessengerData::LoadMySerial(Hux::CStringW& serial, int64_t& time) {
  return LoadTextAndTime(kKeyMySerial, kKeyPrevCertTime, serial, time);
}

int CKeluMessengerData::SaveMySerial(const Hux::CStringW& serial, int64_t time) {
  return SaveTextAndTime(kKeyMySerial, kKeyPrevCertTime, serial, time);
}

int CKeluMessengerData::LoadMyDeviceListVersion(Hux::CStringW& version, int64_t& time) {
  return LoadTextAndTime(kKeyMyDeviceListVersion, kKeyDeviceListSyncTime, version, time);
}

int CKeluMessengerData::SaveMyDeviceListVersion(const Hux::CStringW& version, int64_t time) {
  return SaveTextAndTime(kKeyMyDeviceListVersion, kKeyDeviceListSyncTime, version, time);
}

// The own vcard is changed only if both values were found; otherwise it keeps its version. Time
// starts at 0, which is what gets passed on if the stored time does not parse.
void CKeluMessengerData::LoadOwnDeviceListVersion() {
  Hux::CStringW version;
  int64_t time = 0;
  if (LoadMyDeviceListVersion(version, time)) vcards_.Myself().SetDeviceListVersion(version, time);
}

}  // namespace ns_kelu_messager
