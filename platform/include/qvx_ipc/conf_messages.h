/*
 * Gives each message a fixed number, a name and a list of typed fields. Most are single
 * HUX_MB_MESSAGE lines grouped by sending direction, while the login-info message is a handwritten
 * subclass of the same message base, with one field that may be left out. In that class the
 * setters fill the members, WriteFields turns them into named fields, FieldType tells which type
 * belongs to a name, and AssignField stores a value under its name. The field names are spelled
 * separately in those three methods, so a rename or a type change has to be made in all of them
 * and reach both processes together.
 */
#pragma once
// The typed messages between the client and a meeting process, shared by both ends.
// NotifyStartSetting, UpdateKeyValueInfo, UpdateLaunchConfParam and NotifyCustomMessage travel both ways.

#include <string_view>

#include "hux/mb_message.h"

namespace qvx_ipc {

// The prefix of a meeting process's channel name; the process id follows.
inline constexpr char16_t kConfAppChannelPrefix[] = u"com.kelu.ipc.confapp_";

}  // namespace qvx_ipc

// Meeting process to client.
HUX_MB_MESSAGE(NotifyConfStart, 10008, (ProcessID, UInt), (ProcessName, Narrow), (RecoveryCommand, Narrow))
HUX_MB_MESSAGE(NotifyConfStop, 10009, (ProcessID, UInt), (ProcessName, Narrow))
HUX_MB_MESSAGE(NotifyInviteFBBuddy, 10010, (MeetingID, Wide), (MeetingNumber, Int64), (parentWnd, UInt),
               (TabOrder, UInt))
HUX_MB_MESSAGE(NotifyConferenceStatus, 10011, (MeetingID, Wide), (MeetingNumber, Int64), (status, UInt))
HUX_MB_MESSAGE(NotifyCallCommand, 10014, (MeetingID, Wide), (cmd, UInt))
HUX_MB_MESSAGE(NotifyConfPListChanged, 10016, (MeetingID, Wide), (cmd, UInt), (userFBID, Wide), (userDeviceID, Wide),
               (screenName, Wide))
HUX_MB_MESSAGE(NotifyStartSetting, 10017, (Param, UInt), (Tab, UInt))
HUX_MB_MESSAGE(NotifyEndSetting, 10018, (Param, UInt))
HUX_MB_MESSAGE(AddClientLog, 10024, (Action, UInt), (P1, Wide), (P2, Wide), (P3, Wide), (P4, Wide), (P5, Wide),
               (ActionSource, UInt))
HUX_MB_MESSAGE(ConfirmConfLeave, 10026, (Reason, Wide), (Leave, Int), (ErrCode, UInt))
HUX_MB_MESSAGE(UpdateKeyValueInfo, 10027, (Key, Wide), (Value, Wide))
HUX_MB_MESSAGE(NotifyStartLogin, 10030, (Reason, Wide), (MeetingID, Wide), (Password, Wide))
HUX_MB_MESSAGE(PromptProxyAuth, 10031, (TheProxyType, UInt), (Server, Wide), (Port, UInt), (Description, Wide))
HUX_MB_MESSAGE(NotifyReceivedSelectMe, 10033, (Ack, Wide))
HUX_MB_MESSAGE(NotifyStartRecording, 10034, (MeetingNo, Int64), (MeetingTopic, Wide), (Path, Wide))
HUX_MB_MESSAGE(NotifyUpgradeAccount, 10035, (Parameter, Wide))
HUX_MB_MESSAGE(NotifyJoinFailForForceUpdate, 10036, (MeetingNo, Int64), (Password, Wide))
HUX_MB_MESSAGE(NotifyClaimHost, 10037, (HostSnsType, Int))
HUX_MB_MESSAGE(UpdateLaunchConfParam, 10038, (B64String, Narrow))
HUX_MB_MESSAGE(UserUploadPicture, 10050, (PicPath, Wide))
HUX_MB_MESSAGE(UserUpdateName, 10051, (FirstName, Wide), (LastName, Wide))
HUX_MB_MESSAGE(NotifySaveChat, 10054, (MeetingNo, Int64), (MeetingTopic, Wide), (Path, Wide))
HUX_MB_MESSAGE(NotifyCustomMessage, 10055, (Type, UInt), (Base64Msg, Narrow))
HUX_MB_MESSAGE(MediaAPIResponse, 10058, (requestID, Narrow), (response_code, UInt), (response_data, Narrow))
HUX_MB_MESSAGE(NotifySIPCallRelatedMediaInfo, 10080, (AGCOn, Int), (AECOn, Int), (NSOn, Int), (HighPassOn, Int),
               (HRROn, Int), (DefaultSpeakerID, Wide), (DefaultSpeakerName, Wide), (DefaultMicID, Wide),
               (DefaultMicName, Wide))
HUX_MB_MESSAGE(VTLSPrompt, 30001, (requestID, Narrow), (cert_SN, Narrow), (cert_FP, Narrow), (cert_CAFP, Narrow),
               (cert_DNS, Narrow), (cert_ISSUER, Narrow), (cert_HOST, Narrow))

// Client to meeting process.
HUX_MB_MESSAGE(IGotIt, 10007)
HUX_MB_MESSAGE(NotifyConfSelected, 10020, (Reason, UInt), (ConfigFile, Wide))
HUX_MB_MESSAGE(NotifyActivateConf, 10021, (Reason, Wide))
HUX_MB_MESSAGE(NotifyLeaveConf, 10022, (Reason, Wide))
HUX_MB_MESSAGE(NotifyInvitationSent, 10025, (XMLInvitation, Narrow))
HUX_MB_MESSAGE(NotifyDeviceReady, 10029, (Param, Wide))
HUX_MB_MESSAGE(NotifyUserInputProxyAuth, 10032, (TheProxyType, UInt), (Server, Wide), (Port, UInt), (UserName, Wide),
               (Password, Wide), (Cancel, Int))
HUX_MB_MESSAGE(StartCallOutInfo, 10039, (Calloutnumber, Wide), (Username, Wide), (bNoDialTone, Int), (bUseDTMF, Int))
HUX_MB_MESSAGE(InviteWinStatus, 10040, (hWndInvite, UInt), (nMsgType, UInt), (wParam, UInt), (lParam, UInt))
HUX_MB_MESSAGE(NotifyMeetingImageDownloaded, 10056, (url, Wide), (path, Wide), (userData, Int))
HUX_MB_MESSAGE(VTLSConfirm, 30002, (cert_SN, Narrow), (cert_FP, Narrow), (cert_CAFP, Narrow), (cert_DNS, Narrow),
               (cert_ISSUER, Narrow), (requestID, Narrow), (moreData, Narrow), (Accept, Int), (Permanent, Int))
HUX_MB_MESSAGE(MediaAPIRequest, 10060, (requestID, Narrow), (req_type, UInt), (timeout_seconds, UInt), (mode, UInt))
HUX_MB_MESSAGE(NotifyNetworkSwitch, 10061, (NetworkState, UInt))

// NotifyPTLoginInfo writes ClientCred only when it is not empty, so an empty credential leaves the receiver's
// default in place.
class CQVMBMessage_NotifyPTLoginInfo : public ::Hux::CHuxMBMessage {
 public:
  // The macro messages leave 10028 free; giving it to one of them would put two message types
  // under one number.
  static constexpr uint32_t kMsgNumber = 10028;
  static constexpr const char* kArchiveName = "NotifyPTLoginInfo";
  // Virtual, so code holding only a base reference gets the same number as code that names the
  // type and uses kMsgNumber.
  uint32_t GetMsgNumber() const override { return kMsgNumber; }
  const char* GetArchiveName() const override { return kArchiveName; }

  uint32_t Get_UpdateType() const { return updateType_; }
  void Set_UpdateType(uint32_t v) { updateType_ = v; }
  int64_t Get_UserOption() const { return userOption_; }
  void Set_UserOption(int64_t v) { userOption_ = v; }
  int64_t Get_UserOption2() const { return userOption2_; }
  void Set_UserOption2(int64_t v) { userOption2_ = v; }
  // Held and sent as a 32-bit integer, not a bool, so a value other than 0 or 1 is kept unchanged.
  int32_t Get_HasKeluIM() const { return hasKeluIM_; }
  void Set_HasKeluIM(int32_t v) { hasKeluIM_ = v; }
  // Returns a reference to the member: it lives no longer than the message, and a later
  // Set_ClientCred or AssignField changes what it shows.
  const ::Hux::CStringW& Get_ClientCred() const { return clientCred_; }
  void Set_ClientCred(const ::Hux::CStringW& v) { clientCred_ = v; }

  // False as soon as one field fails to write; the message itself is not changed.
  bool WriteFields(::Hux::HuxFieldWriter& writer) const override {
    // The && chain stops at the first failure, so the fields after it are not attempted. Each
    // Write call has to match the type FieldType gives for that name.
    bool ok = writer.WriteUInt("UpdateType", updateType_) && writer.WriteInt64("UserOption", userOption_) &&
              writer.WriteInt64("UserOption2", userOption2_) && writer.WriteInt("HasKeluIM", hasKeluIM_);
    // An empty credential is no error: ok stays true and four fields are written instead of five.
    // After an earlier failure the credential is not tried.
    if (ok && !clientCred_.IsEmpty()) ok = writer.WriteWide("ClientCred", clientCred_);
    return ok;
  }

 protected:
  // Answers with a pointer so that null can stand for a name this message does not have.
  const ::Hux::HuxFieldType* FieldType(std::string_view field) const override {
    // Static storage keeps the returned pointers valid after the call; plain locals would leave
    // the caller with a dangling address.
    static constexpr ::Hux::HuxFieldType kUInt = ::Hux::HuxFieldType::kUInt;
    static constexpr ::Hux::HuxFieldType kInt = ::Hux::HuxFieldType::kInt;
    static constexpr ::Hux::HuxFieldType kInt64 = ::Hux::HuxFieldType::kInt64;
    static constexpr ::Hux::HuxFieldType kWide = ::Hux::HuxFieldType::kWide;
    if (field == "UpdateType") return &kUInt;
    if (field == "UserOption" || field == "UserOption2") return &kInt64;
    if (field == "HasKeluIM") return &kInt;
    if (field == "ClientCred") return &kWide;
    // Names are compared whole and case-sensitively, so "userOption" ends here although
    // "UserOption" is known.
    return nullptr;
  }
  // The value must hold the type FieldType gives for the name, since std::get throws on another
  // alternative. An unknown name matches no line and changes nothing; a name assigned twice keeps
  // the later value.
  void AssignField(std::string_view field, const ::Hux::HuxFieldValue& value) override {
    if (field == "UpdateType") updateType_ = std::get<uint32_t>(value);
    if (field == "UserOption") userOption_ = std::get<int64_t>(value);
    // Whole-string comparison keeps this apart from "UserOption": each of the two names sets just
    // its own member.
    if (field == "UserOption2") userOption2_ = std::get<int64_t>(value);
    if (field == "HasKeluIM") hasKeluIM_ = std::get<int32_t>(value);
    if (field == "ClientCred") clientCred_ = std::get<::Hux::CStringW>(value);
  }

 private:
  // These initial values are what a getter returns for a field that was never set or assigned.
  // Nothing in this class resets a member, so an object filled a second time without ClientCred
  // would still hold the earlier one.
  uint32_t updateType_ = 0;
  int64_t userOption_ = 0;
  int64_t userOption2_ = 0;
  int32_t hasKeluIM_ = 0;
  ::Hux::CStringW clientCred_;
};
