/*
 * Declares the callbacks through which decoded messages from a meeting process reach the object
 * that handles them. The methods take already typed arguments, and only the custom message passes
 * a raw buffer with a length. Texts and records arrive by const reference, and the references
 * promise nothing after the call, so a handler that needs a value later keeps its own copy. One
 * method runs the other way: it hands the caller a second handler, for media API responses,
 * instead of delivering a message.
 */
#pragma once
// What a meeting process's parsed messages call; the meeting instance implements it.

#include <cstdint>

#include "hux/cstring.h"

// Declared only by name because it is passed by reference; a source file that reads the fields
// needs the full definition as well.
struct VTLSCertInfo;
namespace pt_media {
class IMediaAPIResponseHandler;
}

// The trailing numbers give each method's position in declaration order, counted from 0. With
// common compilers that order fixes the virtual table layout, so inserting or moving a method
// shifts the later positions and needs all users rebuilt together.
class IQVXPTIPCMessageHandler {
 public:
  virtual void OnConfStart(uint32_t processId, const Hux::CStringW& processName,
                           const Hux::CStringW& recoveryCommand) = 0;                 // 0
  virtual void OnConfStop(uint32_t processId, const Hux::CStringW& processName) = 0;  // 1
  virtual void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                               uint32_t tabOrder) = 0;                                                          // 2
  virtual void OnConferenceStatus(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t status) = 0;  // 3
  virtual void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) = 0;                                 // 4
  virtual void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID,
                                  const Hux::CStringW& userDeviceID, const Hux::CStringW& screenName) = 0;  // 5
  virtual void OnStartSetting(uint32_t param) = 0;                                                          // 6
  virtual void OnEndSetting(uint32_t param) = 0;                                                            // 7
  virtual void OnAnyMessage(const Hux::CStringW& a, const Hux::CStringW& b) = 0;                            // 8
  virtual void OnKeyValueUpdate(const Hux::CStringW& key, const Hux::CStringW& value) = 0;                  // 9
  virtual void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2,
                              const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5,
                              uint32_t actionSource) = 0;                                             // 10
  virtual void OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode) = 0;  // 11
  // The only method with a body: implementers may leave it out, and its place keeps the methods
  // after it at 13 and up.
  virtual void OnReservedMessage() {}                                                                 // 12
  virtual void OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId,
                            const Hux::CStringW& password) = 0;  // 13
  virtual void OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                                 const Hux::CStringW& description) = 0;  // 14
  virtual void OnReceivedSelectMe(const Hux::CStringW& ack) = 0;         // 15
  virtual void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic,
                                const Hux::CStringW& path) = 0;                                               // 16
  virtual void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) = 0;  // 17
  virtual void OnUpgradeAccount(const Hux::CStringW& parameter) = 0;                                          // 18
  virtual void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) = 0;            // 19
  virtual void OnClaimHost(int32_t hostSnsType) = 0;                                                          // 20
  virtual void OnUpdateLaunchConfParam(const Hux::CStringA& text) = 0;                                        // 21
  virtual void OnUserUploadPicture(const Hux::CStringW& picturePath) = 0;                                     // 22
  virtual void OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) = 0;           // 23
  // data is valid during the call only.
  virtual void OnCustomMessage(uint32_t type, const void* data, int length) = 0;  // 24
  virtual void OnVTLSPrompt(const VTLSCertInfo& info) = 0;                        // 25
  virtual void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                                  const Hux::CStringW& speakerId, const Hux::CStringW& speakerName,
                                  const Hux::CStringW& micId, const Hux::CStringW& micName) = 0;  // 26
  virtual pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() = 0;                   // 27

 protected:
  // Protected and not virtual, so outside code cannot delete the handler through this interface;
  // its lifetime stays with the code that knows the concrete type.
  ~IQVXPTIPCMessageHandler() = default;
};
