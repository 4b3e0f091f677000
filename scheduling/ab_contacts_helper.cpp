#include "scheduling/ab_contacts_helper.h"

// The address-book store and the phone web requests arrive with the scheduling subsystem; until then the helper
// answers as without a store, and a request it cannot send as not sent.

CKeluABContactsHelper::CKeluABContactsHelper() = default;
CKeluABContactsHelper::~CKeluABContactsHelper() = default;

int CKeluABContactsHelper::RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode,
                                               const Hux::CStringW& extraText) {
  if (!webService_) return kNoServiceOrStore;
  keptNumber_ = number;
  keptCountryCode_ = countryCode;
  keptExtraText_ = extraText;
  return kNotSent;
}

int CKeluABContactsHelper::UnregisterPhoneNumber(int64_t, int64_t) {
  if (!webService_) return kNoServiceOrStore;
  return kNoServiceOrStore;
}

int CKeluABContactsHelper::VerifyPhoneNumber(const Hux::CStringW&, const Hux::CStringW&, int64_t) {
  if (!webService_) return kNoServiceOrStore;
  return kNotSent;
}

int CKeluABContactsHelper::UploadAddressBook(const std::vector<AddressBookEntry>& entries) {
  if (!webService_) return kNoServiceOrStore;
  if (entries.empty()) return kDone;
  return kNoServiceOrStore;
}

int CKeluABContactsHelper::ApplyToAddressBook(int64_t) { return kNoServiceOrStore; }
int CKeluABContactsHelper::ForwardToApp(int64_t, const std::vector<Hux::CStringW>&, int64_t, int64_t) {
  return kNoApplication;
}

Hux::CStringW CKeluABContactsHelper::GetPendingNumber() {
  if (pendingInfo_) return pendingNumber_;
  return GetOwnPhoneNumber();
}

Hux::CStringW CKeluABContactsHelper::GetRegisteredNumber() { return Hux::CStringW(); }
int CKeluABContactsHelper::SetState(int64_t) { return 1; }
int CKeluABContactsHelper::ForwardToApp2(const std::vector<Hux::CStringW>&, const Hux::CStringW&) {
  return kNoApplication;
}
int CKeluABContactsHelper::GetContactCount() { return 0; }
const AddressBookEntry* CKeluABContactsHelper::GetContactAt(int) { return nullptr; }

void CKeluABContactsHelper::OnIdle() {}

void CKeluABContactsHelper::SetPhoneNumberInfo(const Hux::CStringW& number, const Hux::CStringW& secondText, int flag) {
  pendingNumber_ = number;
  pendingSecondText_ = secondText;
  pendingInfo_ = flag;
}

void CKeluABContactsHelper::SetOwnerContext(const UserAccountInfo&) {}
Hux::CStringW CKeluABContactsHelper::GetOwnPhoneNumber() { return Hux::CStringW(); }

void CKeluABContactsHelper::OnRegisterPhoneResult(int, int, int, const Hux::CStringW&, const Hux::CStringW&, int&) {}
void CKeluABContactsHelper::OnVerifyPhoneResult(int, int, int&) {}
void CKeluABContactsHelper::OnMatchResult(int, int64_t, int64_t) { batchAnswered_ = 1; }
