/*
 * Declares a purely abstract interface without state, through which an instance hands on events
 * and asks for objects or answers. Where an event concerns the instance itself, the instance is
 * passed along, so one receiver can serve several. Launch parameters are obtained and returned
 * through a pair of methods, and meeting items are given back here too. The trailing numbers run
 * from 0 to 38 in order of declaration, so inserting a method renumbers those after it.
 */
#pragma once
// How a meeting instance reports to the meeting-process manager, which implements it.

#include <cstdint>

#include "hux/cstring.h"

// These types are used only through pointers and references, so the header does without their
// definitions.
class CQVXConfInstance;
class ConfLaunchParam;
class MeetingItem;
struct InvitationRecord;
struct VTLSCertInfo;
struct WebInvitationSenderRecord;
namespace pt_media {
class IMediaAPIResponseHandler;
}

class IQVXConfInstanceSink {
 public:
  // parentWnd and tabOrder are unsigned 32-bit values here, while the method of the same name in
  // IQVXConfInstanceMgrSink takes an intptr_t and an int.
  virtual void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                               uint32_t tabOrder) = 0;                           // 0
  virtual void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) = 0;  // 1
  virtual void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID,
                                  const Hux::CStringW& screenName) = 0;  // 2
  virtual void OnStartSetting(uint32_t param) = 0;                       // 3
  virtual void OnEndSetting(uint32_t param) = 0;                         // 4
  virtual void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2,
                              const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5,
                              uint32_t actionSource) = 0;  // 5
  // errCode is unsigned here and a signed int in IQVXConfInstanceMgrSink. Passed on unchanged,
  // 4294967295 would arrive there as -1.
  virtual void OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode,
                                  int64_t meetingNumber) = 0;                                  // 6
  virtual void OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) = 0;  // 7
  // Matches OnStartLoginWithMeeting in IQVXConfInstanceMgrSink parameter by parameter in type; the
  // fifth text is merely called further there.
  virtual void OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId, const Hux::CStringW& password,
                            const Hux::CStringW& panelistKey, const Hux::CStringW& secondLoginText,
                            int64_t meetingNumber) = 0;  // 8
  virtual int OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                                const Hux::CStringW& description) = 0;  // 9
  virtual void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic,
                                const Hux::CStringW& path) = 0;                                               // 10
  virtual void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) = 0;  // 11
  virtual void OnUpgradeAccount(const Hux::CStringW& parameter) = 0;                                          // 12
  virtual void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) = 0;            // 13
  virtual void OnUserUploadPicture(const Hux::CStringW& picturePath) = 0;                                     // 14
  virtual void OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) = 0;           // 15
  virtual void OnLaunchConfParamUpdated() = 0;                                                                // 16
  // data is valid during the call only.
  virtual void OnCustomMessage(uint32_t type, const void* data, int length) = 0;  // 17
  // The reference is const, so a decision cannot be returned through info, and the method itself
  // returns nothing.
  virtual void OnVTLSPrompt(const VTLSCertInfo& info) = 0;                        // 18
  virtual void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                                  const Hux::CStringW& speakerId, const Hux::CStringW& speakerName,
                                  const Hux::CStringW& micId, const Hux::CStringW& micName) = 0;  // 19
  // state: 0 no meeting, 1 starting, 2 in a meeting.
  virtual void OnConfStateChanged(CQVXConfInstance* instance, int state) = 0;      // 20
  // This and PostConfFlagEvent both take a bare int, so calling the wrong one still compiles.
  virtual void PostConfStatusEvent(int value) = 0;                                 // 21
  virtual void PostConfFlagEvent(int flag) = 0;                                    // 22
  virtual void LogConfText(const Hux::CStringW& text) = 0;                         // 23
  // The caller has to remember where the item came from, since fromPool is the only sign of it in
  // the call.
  virtual void ReleaseMeetingItemOrPoolItem(MeetingItem* item, int fromPool) = 0;  // 24
  // Takes the object back.
  virtual void ReleaseLaunchParam(ConfLaunchParam* params) = 0;  // 25
  // A new object that the caller owns until it hands it back, or null.
  virtual ConfLaunchParam* CreateLaunchParam() = 0;                                                                // 26
  // Success and reason travel separately: the int is returned and outReason is written by
  // reference.
  virtual int SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails, int& outReason) = 0;  // 27
  virtual int SendCallInvitation(InvitationRecord& record, int& outReason) = 0;                                    // 28
  virtual void OnConfJoined(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText,
                            int isStart) = 0;  // 29
  virtual void OnConfEndedUrl(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText,
                              const Hux::CStringW& postMeetingUrl) = 0;  // 30
  virtual void OnConfEvent46(int64_t meetingNumber, const Hux::CStringW& userFBID,
                             const Hux::CStringW& userDeviceID) = 0;                // 31
  virtual int HasOtherLiveInstance(CQVXConfInstance* instance) = 0;                 // 32
  // The result is separate from out, so the caller should test the returned int and not judge by
  // whether out is empty.
  virtual int DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) = 0;  // 33
  virtual int64_t ResolveMeetingString(const Hux::CStringW& text) = 0;              // 34
  virtual void FillInvitationSender(WebInvitationSenderRecord& record) = 0;         // 35
  // CQVXConfInstanceMgr reads the launch parameters from the instance during this call, so they
  // must still be there. If the restart is accepted, a quit message has been posted by the time
  // the call returns.
  virtual void OnConfRestartJoin(CQVXConfInstance* instance) = 0;                   // 36
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() = 0;     // 37
  // Fills a reference, while the method of the same name in IQVXConfInstanceMgrSink returns the
  // text by value.
  virtual void GetDataProtectorPassword(Hux::CStringW& out) = 0;                    // 38

 protected:
  // Keeps code that knows only this interface from deleting the receiver through it; an instance
  // merely uses its sink.
  ~IQVXConfInstanceSink() = default;
};
