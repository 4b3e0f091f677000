/*
 * Gives user-interface modules access to the application through abstract classes alone, so they
 * need none of its implementation. IQVPTAppAPI joins six base classes and adds its own operations,
 * from the messenger and sign-in to updates and the active meeting. Calls go out through virtual
 * functions, while news comes back through the sink set with SetUISink. Because a caller built
 * against this header finds an operation by its position, adding, removing or reordering virtual
 * functions requires rebuilding both sides together. The destructors are protected, so a module
 * can use the facade but cannot delete it.
 */
#pragma once
// The application's facade for the host's user-interface modules. Operations keep the facade's place
// order; the trailing comment is the place.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "meetings/pt_monitor_logger.h"
#include "signin/request_records.h"

namespace Hux {
// The declarations up to the first class are enough for pointers and references. A module that
// calls into one of these types must include that type's own header.
class CMessageLoop;
}
namespace QV_webservice {
class IQVWebServiceAPI;
}
namespace ns_kelu_messager {
class CKeluMessenger;
class MSGFileContentMgr;
class MSGFileInfoChecker;
class PrivateStickerMgrImp;
class CallHistoryMgrImp;
}  // namespace ns_kelu_messager
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}
namespace ns_im_crawler {
class LinkCrawlerImpl;
}
class IQVPTAppUISink;
class ISSODomainListListener;
class IKeluUserService;
class IFeatureController;
class IQVPTSettingHelper;
class IKeluProductHelper;
class CKLPTMeetingMgr;
class CQVPTDataHelper;
class CFBAuthHelper;
class CQVXPTXmppMgr;
class CQVXConfInstance;
class CKeluABContactsHelper;
class MeetingItem;
class IQVXBuddyItem;
class IQVXPTUserProfile;
struct InvitationNotifyRecord;
struct MeetingStartOptions;
struct AutoUpdateInfo;

// Has no virtual functions, so it adds no places to the facade. It serves only as a base type to
// which a facade pointer can be converted.
class IPTAPIForKeluPresence {
 protected:
  // Protected and not virtual: deleting through this type does not compile, and no destructor
  // entry is added to the virtual functions.
  ~IPTAPIForKeluPresence() = default;
};

// Starting, answering and leaving meetings. The user-interface module relies on the place order.
class IPTMeetingAPI {
 public:
  using StringList = std::vector<Hux::CStringW>;
  using BuddyList = std::vector<IQVXBuddyItem*>;

  // Compare the result with CQVXConfInstanceMgr::kStateNone to learn whether a meeting exists. A
  // web join without an id or number starts an instant meeting only in that state.
  virtual int GetMeetingState() = 0;                                                           // 0
  virtual int HasConfInstanceFor(const Hux::CStringW& messengerId) = 0;                        // 1
  virtual int GetActiveMeetingId(Hux::CStringW& out) = 0;                                      // 2
  // The web join turns this number into decimal text and compares it with the launch record's
  // text, so 123 matches "123" but not "0123".
  virtual int64_t GetActiveMeetingNumber() = 0;                                                // 3
  virtual int GetActiveConfInstanceValue() = 0;                                                // 4
  // The topic and callKind travel separately from the target. The instant start after a browser
  // sign-in uses kind 3, or 6 when option bit 0x10 is set.
  virtual int StartMeetingWithJid(const Hux::CStringW& jid, const Hux::CStringW& topic, int callKind) = 0;  // 5
  virtual int StartMeetingWithBuddy(IQVXBuddyItem* buddy, const Hux::CStringW& topic, int callKind) = 0;    // 6
  virtual int AcceptCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW& text,
                                   int launchValue) = 0;                                                     // 7
  virtual int DeclineCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW& text) = 0;   // 8
  virtual int ShareMeetingItem(const InvitationNotifyRecord* record, const Hux::CStringW& format) = 0;      // 9
  virtual int StartMeetingWithJidNumber(const Hux::CStringW& jid, int callKind) = 0;                        // 10
  virtual int ReturnNotSupported10(intptr_t a, intptr_t b) = 0;                                             // 11
  virtual int LaunchInvitationMeeting(const InvitationNotifyRecord* record, intptr_t value) = 0;            // 12
  virtual int CannotStartMeeting(int flag, intptr_t value) = 0;                                             // 13
  virtual int ReturnNotSupported10At14(intptr_t a, intptr_t b) = 0;                                         // 14
  // The jids and phone numbers are two lists of the same type, so swapping them compiles without a
  // warning.
  virtual int StartMeetingWithContacts(const StringList& jids, const StringList& phones, const Hux::CStringW& topic,
                                       int64_t meetingNumber, int callKind) = 0;  // 15
  virtual int StartMeetingWithBuddies(const BuddyList& buddies, const StringList& phones, const Hux::CStringW& topic,
                                      int callKind) = 0;                         // 16
  virtual int JoinMeetingFromItem(const InvitationNotifyRecord* record) = 0;     // 17
  virtual int SendMeetingInvitationByIM(const StringList& jids, const StringList& emails,
                                        const Hux::CStringW& meetingId, int64_t meetingNumber,
                                        const Hux::CStringW& inviter, const Hux::CStringW& password) = 0;  // 18
  virtual int SendMeetingInvitationToContacts(const BuddyList& buddies, const StringList& emails,
                                              const Hux::CStringW& meetingId, int64_t meetingNumber,
                                              const Hux::CStringW& inviter, const Hux::CStringW& password) = 0;  // 19
  // JoinMeetingWithParams calls this with an empty meeting id before it launches the new item, so
  // the running meeting is left first.
  virtual int LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) = 0;                  // 20
  virtual int LeaveAllMeetings() = 0;                                                                           // 21
  // The result is written to out and the same string is returned by reference. The reference lives
  // only as long as the caller's string.
  virtual Hux::CStringW& GetMeetingJoinURL(Hux::CStringW& out, int64_t meetingNumber) = 0;                     // 22
  virtual Hux::CStringW& GetActiveMeetingJoinURL(Hux::CStringW& out) = 0;                                     // 23
  virtual Hux::CStringW& BuildDefaultJoinURL(Hux::CStringW& out, int64_t meetingNumber) = 0;                   // 24
  virtual void* GetConfManagerNull() = 0;                                                                       // 25
  // outCode is a reference, so the caller must supply a variable for it besides reading the return
  // value.
  virtual int StartMeetingWithOptions(int& outCode, const MeetingStartOptions& options) = 0;                   // 26
  // The flags are tested as zero or nonzero, not as 1. WebJoin passes masked bits: launch options
  // of 24 give flagA 24 & 8 = 8 and flagB 24 & 16 = 16, while options of 8 give 8 and 0.
  virtual int StartMeetingWithValues(int& outCode, const Hux::CStringW& text, int64_t meetingNumber,
                                     const Hux::CStringW& password, int flagA, int flagB) = 0;  // 27
  // Takes back an item the UI was handed through OnPTAppEventEx. The item must not be used
  // afterwards, since it is either released (launchFlag 0) or launched. A nonzero resetFlag first
  // clears the external meeting state. Option bit 0x40 selects a start: the word 70 is 64 + 4 + 2
  // and starts, while 6 joins. A null item or a missing web service ends the call at once, before
  // the state is cleared.
  virtual void JoinMeetingWithParams(MeetingItem* item, int launchFlag, int resetFlag) = 0;     // 28
  virtual int ActivateMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) = 0;  // 29
  // Fills the caller's string and returns it, unlike GetActiveMeetingId, whose int result is
  // separate from the text. The web join uses this one to compare the active id with the requested
  // id.
  virtual Hux::CStringW& CopyActiveMeetingId(Hux::CStringW& out) = 0;                           // 30
  virtual int LaunchScheduledMeeting(int64_t meetingNumber) = 0;                                // 31
  // Returns nothing, so a caller that needs an answer from the call itself has to use
  // LaunchScheduledMeeting.
  virtual void StartScheduledMeeting(int64_t meetingNumber, int flag) = 0;                      // 32
  virtual int QueryLaunchFactoryOp23(const Hux::CStringW& text) = 0;                            // 33
  virtual void CallConfManagerWithValue(int processId) = 0;                                     // 34
  // The record is a localshare_service::PresentToRoomRequest.
  virtual int ForwardRecordToLocalShare(const void* record) = 0;                                // 35
  virtual int LocalShareQuery() = 0;                                                            // 36
  // Returned by value, so the caller owns its copy and need not watch its lifetime.
  virtual Hux::CStringW GetLocalShareText() = 0;                                                // 37

 protected:
  ~IPTMeetingAPI() = default;
};

// Empty like the presence base, with no operations and no places of its own.
class IPTAppMiscAPI {
 protected:
  ~IPTAppMiscAPI() = default;
};

// The partner API. The stock application answers fixed stub values; the partner edition replaces most.
class IQVPTAppAPIExt {
 public:
  // The bodies here are defaults, not pure functions, so a derived class replaces only what it
  // needs. A replacement must match the parameter types exactly; otherwise it becomes a new
  // function and callers still get the default. Marking it override lets the compiler check this.
  virtual intptr_t ExtOp0(intptr_t, intptr_t) { return 0; }                                          // 0
  virtual intptr_t ExtOp1(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }  // 1
  virtual intptr_t ExtOp2(intptr_t, intptr_t) { return 0; }                                          // 2
  virtual void ExtOp3(ISSODomainListListener*) {}                                                    // 3
  // The default is null, so a caller has to test the pointer before using it.
  virtual IKeluUserService* ExtOp4() { return nullptr; }                                             // 4
  // The default is 1 here, where the operations above answer 0 or null. Check each default
  // separately before relying on it.
  virtual intptr_t ExtOp5() { return 1; }                                                            // 5
  virtual intptr_t ExtOp6() { return 1; }                                                            // 6
  virtual void* ExtOp7() { return nullptr; }                                                         // 7
  virtual intptr_t ExtOp8(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }           // 8
  virtual intptr_t ExtOp9() { return 1; }                                                            // 9
  virtual intptr_t ExtOp10() { return 1; }                                                           // 10
  // The default is an empty string, so callers must be able to handle an empty text.
  virtual Hux::CStringW ExtOp11() { return Hux::CStringW(); }                                        // 11
  virtual intptr_t ExtOp12() { return 1; }                                                           // 12
  virtual intptr_t ExtOp13() { return 1; }                                                           // 13
  virtual void ExtOp14() {}                                                                          // 14
  virtual void ExtOp15() {}                                                                          // 15
  virtual intptr_t ExtOp16() { return 1; }                                                           // 16
  // The default returns 0 and leaves both strings as they were. Callers should read them only
  // after a nonzero answer, or they may take old contents for a result.
  virtual intptr_t GetPellwayAccountInfo(Hux::CStringW& /*outText1*/, Hux::CStringW& /*outText2*/) { return 0; }  // 17
  // The default is -1, which a plain truth test would count as yes; compare the value itself.
  virtual intptr_t ExtOp18() { return -1; }                                                          // 18
  virtual intptr_t ExtOp19() { return 0; }                                                           // 19
  virtual void ExtOp20() {}                                                                          // 20
  virtual void ExtOp21(const void*) {}                                                               // 21
  virtual intptr_t ExtOp22(const Hux::CStringW&, const Hux::CStringW&) { return 0; }                 // 22
  virtual intptr_t ExtOp23() { return 0; }                                                           // 23
  // The default answers 1 yet never writes through the int pointer, so the caller must initialise
  // that variable before the call.
  virtual intptr_t ExtOp24(int*, const void*) { return 1; }                                          // 24
  virtual intptr_t ExtOp25(const void*) { return 0; }                                                // 25
  virtual void ExtOp26(void*) {}                                                                     // 26
  virtual intptr_t ExtOp27() { return 0; }                                                           // 27
  virtual intptr_t ExtOp28() { return 0; }                                                           // 28
  // This default, like the other defaults here that take a string to fill, returns 0 without
  // changing the string.
  virtual intptr_t ExtOp29(Hux::CStringW&) { return 0; }                                             // 29
  virtual intptr_t ExtOp30() { return 0; }                                                           // 30
  virtual intptr_t ExtOp31() { return 0; }                                                           // 31
  virtual intptr_t ExtOp32(Hux::CStringW&) { return 0; }                                             // 32
  virtual intptr_t ExtOp33() { return 0; }                                                           // 33
  virtual intptr_t ExtOp34(Hux::CStringW&) { return 0; }                                             // 34
  virtual intptr_t ExtOp35() { return 0; }                                                           // 35
  virtual intptr_t ExtOp36(Hux::CStringW&) { return 0; }                                             // 36
  virtual intptr_t ExtOp37(Hux::CStringW&) { return 0; }                                             // 37
  virtual intptr_t ExtOp38(const Hux::CStringW&) { return 0; }                                       // 38
  virtual intptr_t ExtOp39(int) { return 0; }                                                        // 39
  // The default is 11, neither of the usual 0 and 1, so the exact value matters to a caller.
  virtual intptr_t ExtOp40(const void*) { return 11; }                                               // 40
  // Null by default, so the controller has to be tested before use.
  virtual IFeatureController* ExtOp41() { return nullptr; }                                          // 41

 protected:
  ~IQVPTAppAPIExt() = default;
};

// These four are pure, unlike the partner operations, so a concrete application class must define
// each of them or it cannot be created.
class IOnPremVersionHelper {
 public:
  virtual int IsOnPremVersion() = 0;  // 0
  virtual int OnPremOp1() = 0;        // 1
  virtual int OnPremOp2() = 0;        // 2
  virtual void OnPremOp3() = 0;       // 3

 protected:
  ~IOnPremVersionHelper() = default;
};

// A profile change the user interface submits: the amendment items it carries.
struct ProfileAmendentRecord {
  // Starts empty, so a record without any items is possible and the receiver has to cope with it.
  std::vector<AmendmentItem> items;
};
// Device information in the layout of the type-7 request.
struct DeviceInfoRecord {
  // Set to 0 by default, so a record filled only in its device part still carries a defined value.
  int32_t value = 0;
  DeviceInfoItem device;
};

// The order of the bases settles where each one sits inside the object, so it is as fixed as the
// order of the functions. Converting a facade pointer to a base may change the address; use a
// normal conversion and not a reinterpret_cast. The place numbers below start at 3 and have gaps,
// for instance from 41 to 46, so they cannot be checked by counting declarations.
class IQVPTAppAPI : public IPTAPIForKeluPresence,
                    public IPTMonitorLogger,
                    public IPTMeetingAPI,
                    public IPTAppMiscAPI,
                    public IQVPTAppAPIExt,
                    public IOnPremVersionHelper {
 public:
  virtual int SubmitProfileAmendment(const ProfileAmendentRecord& record) = 0;       // 3
  virtual int UpdateDeviceInfo(const DeviceInfoRecord& record) = 0;                  // 4
  // The application looks for a sink before it reports to one, so it can run with none set.
  // Results that arrive in the meantime are not shown to the user, and some relays then answer 0.
  virtual int SetUISink(IQVPTAppUISink* sink) = 0;                                   // 5
  virtual CKLPTMeetingMgr* GetMeetingMgr() = 0;                                      // 6
  virtual CQVPTDataHelper* GetDataHelper() = 0;                                      // 7
  virtual IQVPTSettingHelper* GetDataHelperIface() = 0;                              // 8
  // Takes up a place in the function order. Removing it would move the functions declared after
  // it, and callers built earlier would reach the wrong ones.
  virtual void* GetNull9() = 0;                                                      // 9
  // Meeting items are created and released through this service's Iface1, so code that ends up
  // holding an item nobody will launch needs it to give the item back.
  virtual QV_webservice::IQVWebServiceAPI* GetWebService() = 0;                      // 10
  virtual void* GetNull11() = 0;                                                     // 11
  virtual int IsMessengerAccountReady() = 0;                                         // 12
  virtual ns_kelu_messager::CKeluMessenger* GetMessenger() = 0;                      // 13
  virtual int IsMessengerEnabled() = 0;                                              // 14
  virtual ns_kelu_messager::CKeluMessenger* GetEnabledMessenger() = 0;               // 15
  virtual ns_kelu_messager::MSGFileContentMgr* GetFileContentMgr() = 0;              // 16
  virtual ns_kelu_messager::MSGFileInfoChecker* GetFileInfoChecker() = 0;            // 17
  virtual ns_kelu_messager::PrivateStickerMgrImp* GetStickerMgr() = 0;               // 18
  virtual ns_kelu_messager::CallHistoryMgrImp* GetCallHistoryMgr() = 0;              // 19
  virtual ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() = 0;  // 20
  virtual ns_im_crawler::LinkCrawlerImpl* GetLinkCrawler() = 0;                          // 21
  // A second operation of the same type as the one above. Both have to stay, because each has its
  // own place.
  virtual ns_im_crawler::LinkCrawlerImpl* GetLinkCrawler22() = 0;                        // 22
  virtual IKeluProductHelper* GetProductHelper() = 0;                                // 23
  virtual CFBAuthHelper* GetFBAuthHelper() = 0;                                      // 24
  virtual IQVXPTUserProfile* GetUserProfile() = 0;                                   // 25
  virtual int GetKWInfoFlag() = 0;                                                   // 26
  virtual int IsInMeeting() = 0;                                                     // 27
  virtual CQVXPTXmppMgr* GetPTXmppMgr() = 0;                                         // 28
  virtual void* GetNull30() = 0;                                                     // 30
  // The five outputs are references, so a caller must provide variables for all of them, even when
  // it wants just one.
  virtual int GetActiveMeetingInfo(Hux::CStringW& outFirst, Hux::CStringW& outSecond, int& outValue,
                                   int64_t& outNumber, Hux::CStringW& outThird) = 0;  // 33
  virtual int GetActiveMeetingText119(Hux::CStringW& out) = 0;                          // 34
  virtual int GetActiveMeetingText118(Hux::CStringW& out) = 0;                          // 35
  virtual int GetActiveConfStatus(int& outStatus) = 0;                                  // 36
  // noDialTone and useDTMF are neighbouring ints used as switches; mixing them up compiles without
  // complaint.
  virtual int StartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int noDialTone,
                           int useDTMF) = 0;                                            // 37
  virtual int EndCallOut() = 0;                                                         // 38
  // Test the result for null: the web join does so before it reads the item's flags, even when the
  // meeting state says a meeting is running.
  virtual MeetingItem* GetActiveMeetingItem() = 0;                                   // 39
  virtual CQVXConfInstance* GetActiveConfInstance() = 0;                             // 40
  virtual CKeluABContactsHelper* GetABContactsHelper() = 0;                          // 41
  // The browser sign-in asks this before comparing user ids, so a stored id counts as the same
  // user only while the account is usable.
  virtual int HasUsableAccount() = 0;                                                // 46
  virtual int ShouldAutoSignIn() = 0;                                                // 48
  virtual int ClearLastLoginTime() = 0;                                              // 49
  virtual int GetLoginType() = 0;                                                    // 53
  virtual int HasStoredToken() = 0;                                                  // 54
  virtual int LoginWithEmail(const Hux::CStringW& email, const Hux::CStringW& password, int remember) = 0;  // 60
  // Returns 0 when the sign-in was started, so a truth test reads it backwards. It takes no token;
  // the browser sign-in saves the account first and then calls this.
  virtual int LoginWithSavedEmailToken() = 0;                                        // 61
  // Both outputs are strings, the token first and the email second, so the order is easy to mix
  // up.
  virtual void GetLastAccountStrings(Hux::CStringW& outToken, Hux::CStringW& outEmail) = 0;  // 62
  virtual int IsLoggingIn() = 0;                                                     // 63
  virtual int LoginSSOWithToken(const Hux::CStringW& token) = 0;                     // 64
  // Follows the rule of LoginWithSavedEmailToken: save the account with its SSO token first, and
  // read 0 as started.
  virtual int LoginSSOWithSavedToken() = 0;                                          // 65
  virtual Hux::CStringW GetSSOLoginURL() = 0;                                        // 66
  virtual void SetSSODomain(const Hux::CStringW& text) = 0;                          // 67
  virtual void* GetNull68() = 0;                                                     // 68
  virtual int IsPartnerLoginActive() = 0;                                            // 69
  virtual int AddMeetingLogLine(const Hux::CStringW& text, int leaving, intptr_t value) = 0;   // 85
  virtual int OpenMeetingPage(const Hux::CStringW& meetingId, int page) = 0;                   // 86
  virtual int GetMeetingText47(const Hux::CStringW& meetingId, Hux::CStringW& out) = 0;        // 87
  virtual int GetMeetingText122(const Hux::CStringW& meetingId, Hux::CStringW& out) = 0;       // 88
  virtual int GetMeetingText26(const Hux::CStringW& meetingId, Hux::CStringW& out) = 0;        // 89
  // The pointer is to const data: callers may read the update information but not change it.
  virtual const AutoUpdateInfo* GetAutoUpdateInfo() = 0;                              // 90
  virtual Hux::CStringW GetUpdateVersion() = 0;                                      // 91
  virtual Hux::CStringW GetUpdateReleaseNotes() = 0;                                 // 92
  virtual Hux::CStringW GetUpdateManagerValueA() = 0;                                // 93
  virtual Hux::CStringW GetUpdateManagerValueB() = 0;                                // 94
  virtual Hux::CStringW GetUpdateManagerValueC() = 0;                                // 95
  virtual void SetLeaveAction(int choice) = 0;                                       // 96
  // Gives two answers, the return value and outReady, and a caller has to supply a variable for
  // the second.
  virtual int StartUpdate(int& outReady, int a, int b) = 0;                          // 98
  virtual Hux::CMessageLoop* GetMessageLoop() = 0;                                   // 99
  // Apart from the email, the arguments are plain integers wide enough to hold a pointer, so the
  // compiler cannot tell one from another. Keep their order at each call.
  virtual int RegisterWithEmail(intptr_t kind, const Hux::CStringW& email, intptr_t a, intptr_t b, intptr_t c,
                                intptr_t d) = 0;                                     // 115
  virtual void SetDeviceScreenName(const Hux::CStringW& text) = 0;                   // 117
  // Writes to the caller's string and returns that same string, so the call can be used inside an
  // expression.
  virtual Hux::CStringW& GetDeviceScreenName(Hux::CStringW& out) = 0;                // 118
  virtual void OnNetworkStateChanged(unsigned state, unsigned flag) = 0;             // 125
  // A conference status for the running (else the preloaded) meeting process, as if that process sent it.
  virtual int CallActiveConfOp3(const Hux::CStringW& meetingId, int64_t meetingNumber, int status) = 0;  // 145
  virtual int IsProfileOption44Bit4() = 0;                                           // 149
  // The record is passed by const reference, so the caller keeps it and the call cannot alter it.
  virtual int UpdateSIPPhoneStatus(const SIPPhoneStatusRecord& record) = 0;          // 151

 protected:
  ~IQVPTAppAPI() = default;
};
