/*
 * Declares a purely abstract interface with no state of its own; the implementer supplies all the
 * behaviour. The void methods mostly announce something, while those with a return value or a
 * non-const reference bring an answer back within the same call. Meeting items and launch
 * parameters are created and given back through paired methods here. The trailing numbers follow
 * the order of declaration from 0 to 61, so a method inserted in the middle shifts those after it,
 * and one added at the end leaves them as they are. Several methods share a name with
 * IQVXConfInstanceSink, but their numbers and parameter types often differ.
 */
#pragma once
// How the meeting-process manager reports to the application object and asks it for objects and values.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

// Forward declarations are enough because these types appear only behind pointers and references,
// the vector's element type included. An implementer that looks inside them must include their own
// headers.
class MeetingItem;
class ConfLaunchParam;
class IQVXPTUserProfile;
struct InvitationRecord;
struct InviteeEntry;
struct VTLSPromptRecord;
struct WebInvitationSenderRecord;
struct TenStringRecord;
namespace pt_media {
class IMediaAPIResponseHandler;
}

class IQVXConfInstanceMgrSink {
 public:
  // There is no return value, so the receiver can answer only by writing outFlag before it
  // returns.
  virtual void OnConfRelaunchBegin(int& outFlag) = 0;               // 0
  virtual void OnConfRelaunchResult(int result) = 0;                // 1
  virtual void PostConfEvent5() = 0;                                // 2
  virtual void OnConfReconnectResult(int result) = 0;               // 3
  // Carries no instance, unlike the method of the same name in IQVXConfInstanceSink, so the
  // receiver cannot tell from the call alone which instance changed.
  virtual void OnConfStateChanged(int state) = 0;                   // 4
  virtual void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID, const Hux::CStringW& screenName) = 0;  // 5
  // parentWnd is as wide as a pointer here but 32 bits unsigned in IQVXConfInstanceSink, so
  // passing the value on from there widens it.
  virtual void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, intptr_t parentWnd,
                               int tabOrder) = 0;                        // 6
  virtual void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) = 0;  // 7
  // End stands before start here, the reverse of IQVXConfInstanceSink. Keep the two orders apart
  // when comparing numbers.
  virtual void OnEndSetting(int param) = 0;                              // 8
  virtual void OnStartSetting(int param) = 0;                            // 9
  virtual void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t actionSource) = 0;  // 10
  virtual void OnConfirmConfLeave(const Hux::CStringW& reason, int leave, int errCode,
                                  int64_t meetingNumber) = 0;                                  // 11
  virtual void OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) = 0;  // 12
  virtual void OnStartLoginWithMeeting(const Hux::CStringW& reason, const Hux::CStringW& meetingId,
                                       const Hux::CStringW& password, const Hux::CStringW& panelistKey,
                                       const Hux::CStringW& further, int64_t meetingNumber) = 0;  // 13
  // The return value makes this a question: the caller is held until the receiver has an answer.
  virtual int OnPromptProxyAuth(int proxyType, const Hux::CStringW& server, int port,
                                const Hux::CStringW& description) = 0;  // 14
  virtual void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic,
                                const Hux::CStringW& path) = 0;                                                    // 15
  virtual void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) = 0;       // 16
  virtual void OnUpgradeAccount(const Hux::CStringW& page) = 0;                                                    // 17
  virtual void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) = 0;                 // 18
  virtual void OnUserUploadPicture(const Hux::CStringW& path) = 0;                                                 // 19
  virtual void OnUserUpdateName(const Hux::CStringW& first, const Hux::CStringW& last) = 0;                        // 20
  virtual void OnLaunchConfParamUpdated() = 0;  // 21
  // Only an address and a length are passed, with no means to free the block, so a receiver that
  // needs the bytes later must copy them during the call.
  virtual void OnCustomMessage(int type, const void* data, int length) = 0;                                        // 22
  // Takes a different type from OnVTLSPrompt in IQVXConfInstanceSink, which passes a VTLSCertInfo.
  // One cannot simply be handed on as the other; a record has to be built.
  virtual void OnConfVTLSPrompt(const VTLSPromptRecord& record) = 0;                                               // 23
  // Five integers and then four texts of the same type follow each other, so the compiler will not
  // notice two swapped arguments. Check the order by hand at each call.
  virtual void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn, const Hux::CStringW& speakerId, const Hux::CStringW& speakerName, const Hux::CStringW& micId, const Hux::CStringW& micName) = 0;  // 24
  virtual void LogConfText(const Hux::CStringW& text) = 0;                                                         // 25
  virtual void LogConfLaunch(const Hux::CStringW& text, int flag, int value) = 0;                                  // 26
  virtual void OnConfStartFailed(const Hux::CStringW& text, int error, int count) = 0;                             // 27
  virtual void OnConfLaunchFailed(const Hux::CStringW& text, int error, int count) = 0;                            // 28
  virtual void OnConfRelaunchNote(int a, int b) = 0;                                                               // 29
  virtual void OnConfRelaunchFailed(const Hux::CStringW& text, int error, int count) = 0;                          // 30
  // Two results come back: the returned int and the text in outRequestId.
  virtual int RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) = 0;                                // 31
  // Paired with ReleaseMeetingItem. With only the forward declaration in view, a caller cannot
  // properly delete the item itself, so it has to go back through the interface.
  virtual MeetingItem* CreateMeetingItem() = 0;                                                                    // 32
  virtual void ReleaseMeetingItem(MeetingItem* item) = 0;                                                          // 33
  virtual int64_t ResolveMeetingString(const Hux::CStringW& text) = 0;                                             // 34
  // Paired with ReleaseLaunchParam in the same way: the raw pointer says nothing about ownership,
  // so each path that drops the object, error paths included, has to hand it back.
  virtual ConfLaunchParam* CreateLaunchParam() = 0;                                                                // 35
  virtual void ReleaseLaunchParam(ConfLaunchParam* param) = 0;                                                     // 36
  virtual IQVXPTUserProfile* GetConfUserProfile() = 0;                                                             // 37
  virtual int SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails, int& outReason) = 0;  // 38
  virtual int SendCallInvitation(InvitationRecord& record, int& outReason) = 0;                                    // 39
  // All five parameters are outputs. outPort is 16 bits wide, so it holds 0 to 65535.
  virtual int GetP2PTestInfo(int& outType, Hux::CStringW& out1, Hux::CStringW& out2, Hux::CStringW& out3,
                             uint16_t& outPort) = 0;  // 40
  virtual int GetSystemInfo(Hux::CStringW& out) = 0;  // 41
  // The three texts have the same type and are filled by reference; mixing up their order compiles
  // without complaint.
  virtual int GetAccountLoginInfo(Hux::CStringW& outUserId, Hux::CStringW& outKey, Hux::CStringW& outLoginKey,
                                  int& outLoginType) = 0;                           // 42
  virtual void OnConfJoined(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText, int isStart) = 0;  // 43
  // Takes the same three texts as OnConfEndedUrl in IQVXConfInstanceSink, but returns a result
  // where that one returns nothing.
  virtual int OpenPostMeetingUrl(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText, const Hux::CStringW& url) = 0;  // 44
  virtual Hux::CStringW GetClientGUIDForMeeting() = 0;                              // 45
  virtual void OnConfEvent46(int64_t meetingNumber, const Hux::CStringW& userFBID, const Hux::CStringW& userDeviceID) = 0;  // 46
  virtual int IsUpgradeRequired() = 0;                                              // 47
  virtual void OnConfLaunchError(int errorCode, int value) = 0;                     // 48
  virtual int DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) = 0;  // 49
  virtual int GetJoinDisplayNameSink(Hux::CStringW& out) = 0;                       // 50
  // The contacts come by const reference and belong to the caller; copy what must outlast the
  // call.
  virtual int OnConfForceUpdate(const std::vector<InviteeEntry>& contacts, const Hux::CStringW& phone,
                                const Hux::CStringW& topic, int64_t meetingNumber) = 0;               // 51
  // Has the same parameters as OnJoinFailForForceUpdate, so only the method name tells the two
  // cases apart.
  virtual void OnJoinFailForForceUpdateEx(int64_t meetingNumber, const Hux::CStringW& password) = 0;  // 52
  // Returns a reference, not a copy. Store the result by value if it must outlive the string it
  // refers to.
  virtual Hux::CStringW& GetWebServiceString(Hux::CStringW& out) = 0;                                 // 53
  virtual Hux::CStringW GetNotificationState() = 0;                                                   // 54
  virtual int IsLoggedInSink() = 0;                                                                   // 55
  virtual int HasPendingAction() = 0;                                                                 // 56
  virtual void FillInvitationSender(WebInvitationSenderRecord& record) = 0;                           // 57
  // The interface has no release call for this object, unlike meeting items and launch parameters,
  // and const keeps the caller from changing it through the pointer.
  virtual const TenStringRecord* GetLaunchHelperObject() = 0;                                         // 58
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() = 0;                       // 59
  virtual Hux::CStringW GetDataProtectorPassword() = 0;                                               // 60
  virtual void OnConfProcessEnded() = 0;                                                              // 61

 protected:
  // Protected and not virtual: code that holds only this interface cannot delete the object
  // through it, so its lifetime stays with whoever owns the concrete type.
  ~IQVXConfInstanceMgrSink() = default;
};
