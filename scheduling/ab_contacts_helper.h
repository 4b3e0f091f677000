#pragma once
// Registers the user's phone number with the service and matches the phone's address book against its users.

#include <memory>
#include <vector>

#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/address_book_data.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}

// What the helper asks of the application object.
class IABContactsAppHost {
 public:
  virtual ~IABContactsAppHost() = default;

  virtual void PassPhoneToNotificationMgr(const Hux::CStringW& number) = 0;
  virtual int InviteBuddiesToMeeting(int64_t a, const std::vector<Hux::CStringW>& list, int64_t c, int64_t d) = 0;
  virtual int SendInvitationToBuddies(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) = 0;
  virtual int HasUsableAccount() = 0;
  // The login name of the account store's pending account.
  virtual Hux::CStringW GetPendingAccountLoginName() = 0;
};

// The application's own host, which a helper uses unless given another. Defined by the application, so this
// folder never reaches up into the application's headers.
std::unique_ptr<IABContactsAppHost> MakeAppABContactsHost();

class IKeluABContactsHelper {
 public:
  virtual int RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode,
                                  const Hux::CStringW& extraText) = 0;                                       // 0
  virtual int UnregisterPhoneNumber(int64_t value1, int64_t value2) = 0;                                     // 1
  virtual int VerifyPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& text, int64_t value) = 0;  // 2
  virtual int UploadAddressBook(const std::vector<AddressBookEntry>& entries) = 0;                           // 3
  virtual int ApplyToAddressBook(int64_t value) = 0;                                                         // 4
  virtual int ForwardToApp(int64_t a, const std::vector<Hux::CStringW>& list, int64_t c, int64_t d) = 0;     // 5
  virtual Hux::CStringW GetPendingNumber() = 0;                                                              // 6
  virtual Hux::CStringW GetRegisteredNumber() = 0;                                                           // 7
  virtual int SetState(int64_t value) = 0;                                                                   // 8
  virtual int ForwardToApp2(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) = 0;          // 9
  virtual int GetContactCount() = 0;                                                                         // 10
  virtual const AddressBookEntry* GetContactAt(int index) = 0;                                               // 11

 protected:
  ~IKeluABContactsHelper() = default;
};

class CKeluABContactsHelper : public IKeluABContactsHelper, public Hux::IQVIdleHandler {
 public:
  // Result codes.
  static constexpr int kDone = 0;
  static constexpr int kNoServiceOrStore = 1;
  static constexpr int kNoApplication = 11;
  static constexpr int kNotSent = 12;
  static constexpr int kStoreFailed = 13;
  static constexpr int kBatchSize = 200;

  CKeluABContactsHelper();
  virtual ~CKeluABContactsHelper();
  CKeluABContactsHelper(const CKeluABContactsHelper&) = delete;
  CKeluABContactsHelper& operator=(const CKeluABContactsHelper&) = delete;

  // IKeluABContactsHelper
  int RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode,
                          const Hux::CStringW& extraText) override;
  int UnregisterPhoneNumber(int64_t value1, int64_t value2) override;
  int VerifyPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& text, int64_t value) override;
  int UploadAddressBook(const std::vector<AddressBookEntry>& entries) override;
  int ApplyToAddressBook(int64_t value) override;
  int ForwardToApp(int64_t a, const std::vector<Hux::CStringW>& list, int64_t c, int64_t d) override;
  Hux::CStringW GetPendingNumber() override;
  Hux::CStringW GetRegisteredNumber() override;
  int SetState(int64_t value) override;
  int ForwardToApp2(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) override;
  int GetContactCount() override;
  const AddressBookEntry* GetContactAt(int index) override;

  // Hux::IQVIdleHandler: the batch upload.
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;

  // Called by the application object.
  void SetWebService(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }
  // The application is reached through GetPTApp() unless another host is set (null: no application).
  void SetAppHost(IABContactsAppHost* app) { app_ = app; }
  void Detach() { webService_ = nullptr; }
  void SetPhoneNumberInfo(const Hux::CStringW& number, const Hux::CStringW& secondText, int flag);
  // Hands the store the text it keeps for its owner; at a sign-in whose chat id and phone text differ, an empty
  // one.
  void SetOwnerContext(const Hux::CStringW& text);
  Hux::CStringW GetOwnPhoneNumber();
  void OnRegisterPhoneResult(int code, int failed1, int failed2, const Hux::CStringW& secondText,
                             const Hux::CStringW& number, int& outStored);
  void OnVerifyPhoneResult(int code, int failed, int& outStored);
  void OnMatchResult(int code, int64_t value1, int64_t value2);

 private:
  void ContinueUpload();
  int SendMatch(const std::vector<AddressBookEntry>& batch);

  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  std::unique_ptr<IABContactsAppHost> ownApp_;
  IABContactsAppHost* app_ = nullptr;
  Hux::CStringW keptNumber_;
  Hux::CStringW keptCountryCode_;
  Hux::CStringW keptExtraText_;
  Hux::Time lastUpload_;
  int uploading_ = 0;
  int batchAnswered_ = 1;
  int pendingInfo_ = 0;
  Hux::CStringW pendingNumber_;
  Hux::CStringW pendingSecondText_;
};
