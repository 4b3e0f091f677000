/*
 * Carries phone number registration and address book matching between the web service, the address
 * book store and the application host. Requests leave through webService_, and the On...Result
 * methods later write the outcome to the store, using the values kept from the request where the
 * answer lacks them. An upload saves the entries and sends a first batch; OnIdle sends the later
 * ones after the first answer, spaced by a time gap, until the store has no more.
 */
#include "scheduling/ab_contacts_helper.h"

#include "hux/time.h"
#include "qv_webservice/web_service_api.h"

namespace {

// Asked for at each use and tested for null by the callers, so no pointer to the store is kept
// here.
kelu_data::IKeluAddressBookBuddyData* Store() { return Hux::GetKeluAddressBookBuddyData(); }

constexpr int64_t kUploadGapSeconds = 5;

}  // namespace

// app_ starts at the helper's own host; SetAppHost only redirects app_, and ownApp_ lives on.
CKeluABContactsHelper::CKeluABContactsHelper()
    : ownApp_(MakeAppABContactsHost()), app_(ownApp_.get()) {}
CKeluABContactsHelper::~CKeluABContactsHelper() = default;

int CKeluABContactsHelper::RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode,
                                               const Hux::CStringW& extraText) {
  if (!webService_) return kNoServiceOrStore;
  if (app_) app_->PassPhoneToNotificationMgr(GetPendingNumber());
  // Kept before sending, because OnRegisterPhoneResult needs the extra text; the values stay even
  // when the request is not sent.
  keptNumber_ = number;
  keptCountryCode_ = countryCode;
  keptExtraText_ = extraText;
  Hux::CStringW requestId;
  return webService_->RegisterPhoneNumber(number, countryCode, extraText, requestId) ? kDone : kNotSent;
}

int CKeluABContactsHelper::UnregisterPhoneNumber(int64_t value1, int64_t value2) {
  if (!webService_) return kNoServiceOrStore;
  // Has to run before the number is cleared below, since GetPendingNumber would then return an
  // empty text.
  if (app_) app_->PassPhoneToNotificationMgr(GetPendingNumber());
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  if (!store) return kNoServiceOrStore;
  store->StoreRegisteredNumber(Hux::CStringW(), Hux::CStringW());
  // Flag 1 with an empty number makes GetPendingNumber return empty instead of falling back to the
  // own phone number. The local number is gone even if the request below is not sent.
  SetPhoneNumberInfo(Hux::CStringW(), Hux::CStringW(), 1);
  Hux::CStringW requestId;
  return webService_->RemovePhoneRegistration(value1, value2, requestId) ? kDone : kNotSent;
}

int CKeluABContactsHelper::VerifyPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& text, int64_t value) {
  if (!webService_) return kNoServiceOrStore;
  Hux::CStringW requestId;
  if (!webService_->VerifyPhoneNumber(number, text, value, requestId)) return kNotSent;
  // Kept only once the request is out; keptCountryCode_ still holds what the last
  // RegisterPhoneNumber gave.
  keptNumber_ = number;
  keptExtraText_ = text;
  return kDone;
}

int CKeluABContactsHelper::SendMatch(const std::vector<AddressBookEntry>& batch) {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  Hux::CStringW requestId;
  // Callers must have checked webService_; a missing store only means an empty registered number.
  return webService_->MatchContacts(batch, GetPendingNumber(), store ? store->GetRegisteredNumber() : Hux::CStringW(),
                                    requestId);
}

int CKeluABContactsHelper::UploadAddressBook(const std::vector<AddressBookEntry>& entries) {
  if (!webService_) return kNoServiceOrStore;
  if (entries.empty()) return kDone;
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  if (!store) return kNoServiceOrStore;
  if (!store->SaveEntries(entries)) return kStoreFailed;
  std::vector<AddressBookEntry> batch;
  // The batch comes from the store, not from entries, and asks for kBatchSize at most: 450 entries
  // still to send would take batches of 200, 200 and 50.
  if (!store->NextUploadBatch(kBatchSize, batch)) return kStoreFailed;
  uploading_ = 1;
  lastUpload_ = Hux::Time::Now();
  if (!SendMatch(batch)) return kNotSent;
  // Holds OnIdle back until OnMatchResult. After a failed send this line is not reached, so with
  // no answer outstanding OnIdle still carries on with the upload.
  batchAnswered_ = 0;
  return kDone;
}

int CKeluABContactsHelper::ApplyToAddressBook(int64_t value) {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  if (!store) return kNoServiceOrStore;
  return store->ApplyValue(value) ? kDone : kStoreFailed;
}

int CKeluABContactsHelper::ForwardToApp(int64_t a, const std::vector<Hux::CStringW>& list, int64_t c, int64_t d) {
  return app_ ? app_->InviteBuddiesToMeeting(a, list, c, d) : kNoApplication;
}

Hux::CStringW CKeluABContactsHelper::GetPendingNumber() {
  // The flag decides, not the text: a set flag returns pendingNumber_ even when it is empty.
  if (pendingInfo_) return pendingNumber_;
  return GetOwnPhoneNumber();
}

Hux::CStringW CKeluABContactsHelper::GetRegisteredNumber() {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  if (!store) return Hux::CStringW();
  Hux::CStringW number = store->GetRegisteredNumber();
  // The login name stands in only when the store exists but holds no number.
  if (number.IsEmpty() && app_) number = app_->GetPendingAccountLoginName();
  return number;
}

int CKeluABContactsHelper::SetState(int64_t value) {
  if (kelu_data::IKeluAddressBookBuddyData* store = Store()) store->SetState(value);
  return 1;
}

int CKeluABContactsHelper::ForwardToApp2(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) {
  return app_ ? app_->SendInvitationToBuddies(list, text) : kNoApplication;
}

int CKeluABContactsHelper::GetContactCount() {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  return store ? store->GetEntryCount() : 0;
}

const AddressBookEntry* CKeluABContactsHelper::GetContactAt(int index) {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  return store ? store->GetEntryAt(index) : nullptr;
}

Hux::TimeDelta CKeluABContactsHelper::IdleDueIn(Hux::Time now) {
  // The same conditions as in OnIdle; change both together, or the reported due time no longer
  // fits what OnIdle does.
  if (!uploading_ || !batchAnswered_ || !webService_ || lastUpload_.is_null()) return Hux::kIdleNothingDue;
  return Hux::IdleDueAfter(lastUpload_, now, Hux::TimeDelta::FromSeconds(kUploadGapSeconds));
}

void CKeluABContactsHelper::OnIdle() {
  if (!uploading_ || !batchAnswered_ || !webService_ || lastUpload_.is_null()) return;
  const Hux::Time now = Hux::Time::Now();
  // A last upload time in the future does not hold the upload back.
  if (now >= lastUpload_ && now - lastUpload_ < Hux::TimeDelta::FromSeconds(kUploadGapSeconds)) return;
  // Moved on before the attempt, so one that ContinueUpload gives up also waits the full gap. With
  // the last upload at second 100, a call at 104 returns and one at 105 goes on.
  lastUpload_ = now;
  ContinueUpload();
}

void CKeluABContactsHelper::ContinueUpload() {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  // Leaves uploading_ set, so the upload resumes at a later idle call once the account and store
  // are there.
  if (!app_ || !app_->HasUsableAccount() || !webService_ || !store) return;
  std::vector<AddressBookEntry> batch;
  if (!store->NextUploadBatch(kBatchSize, batch)) return;
  // An empty batch is the end of the upload and stops the idle work.
  if (batch.empty()) {
    uploading_ = 0;
    return;
  }
  SendMatch(batch);
}

void CKeluABContactsHelper::SetPhoneNumberInfo(const Hux::CStringW& number, const Hux::CStringW& secondText, int flag) {
  pendingNumber_ = number;
  pendingSecondText_ = secondText;
  pendingInfo_ = flag;
}

void CKeluABContactsHelper::SetOwnerContext(const Hux::CStringW& text) {
  if (kelu_data::IKeluAddressBookBuddyData* store = Store()) store->SetOwnerContext(text);
}

Hux::CStringW CKeluABContactsHelper::GetOwnPhoneNumber() {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  return store ? store->GetOwnNumberForMessenger() : Hux::CStringW();
}

void CKeluABContactsHelper::OnRegisterPhoneResult(int, int failed1, int failed2, const Hux::CStringW& secondText,
                                                  const Hux::CStringW& number, int& outStored) {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  // outStored is written only on success, so the caller has to set its starting value.
  if (failed1 || failed2 || !store) return;
  outStored = 1;
  store->StoreRegisteredNumber(number, keptExtraText_);
  SetPhoneNumberInfo(number, secondText, 1);
}

void CKeluABContactsHelper::OnVerifyPhoneResult(int, int failed, int& outStored) {
  kelu_data::IKeluAddressBookBuddyData* store = Store();
  if (failed || !store) return;
  outStored = 1;
  store->StoreRegisteredNumber(keptNumber_, keptExtraText_);
  // The answer carries no number, so the one kept by VerifyPhoneNumber is used, with the country
  // code from the last registration.
  SetPhoneNumberInfo(keptNumber_, keptCountryCode_, 1);
}

void CKeluABContactsHelper::OnMatchResult(int, int64_t value1, int64_t value2) {
  // Set whatever the result code, so a failed match does not stall the remaining batches.
  batchAnswered_ = 1;
  if (kelu_data::IKeluAddressBookBuddyData* store = Store()) store->ApplyMatchResults(value1, value2);
}
