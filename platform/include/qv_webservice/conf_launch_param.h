#pragma once
// The web-service module's launch parameters of one meeting: named values, (key, value, section) records and
// an owned meeting item, with a text form that Load reads back. The item kept with the parameters is a
// LaunchMeetingItem, the stand-in's own meeting item, copied from whatever item the launch starts from.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/meeting_item.h"

namespace QV_webservice {

// Named values (texts and 64-bit numbers); values never set read as an empty text or 0.
class HUX_API NamedValues {
 public:
  using Value = std::variant<int64_t, Hux::CStringW>;

  Hux::CStringW GetText(const std::string& name) const;
  void SetText(const std::string& name, const Hux::CStringW& value) { values_[name] = value; }
  int64_t GetInt(const std::string& name) const;
  void SetInt(const std::string& name, int64_t value) { values_[name] = value; }
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  const std::map<std::string, Value>& values() const { return values_; }
  void Assign(std::map<std::string, Value> values) { values_ = std::move(values); }

 private:
  std::map<std::string, Value> values_;
};

// The stand-in's meeting item: every operation reads or writes a named value; setters fill the places their
// getters read.
class HUX_API LaunchMeetingItem final : public MeetingItem, public NamedValues {
 public:
  LaunchMeetingItem() = default;
  ~LaunchMeetingItem() = default;

  // The values an item offers through the interface.
  static std::unique_ptr<LaunchMeetingItem> CopyOf(const MeetingItem& item);

  int LoadFromText(const Hux::CStringW& text) override { return Load(Hux::CStringA(ToNarrow(text))) ? 1 : 0; }
  void SetMeetingId(const Hux::CStringW& meetingId) override { SetText("meetingId", meetingId); }
  void SetMeetingNumber(int64_t number) override { SetInt("meetingNumber", number); }
  void SetPassword(const Hux::CStringW& password) override { SetText("password", password); }
  void SetOptionWord(int64_t optionWord) override { SetInt("optionWord", optionWord); }
  void SetInvitationTexts(const Hux::CStringW& t1, const Hux::CStringW& caller, const Hux::CStringW& t3,
                          const Hux::CStringW& avatarPath) override {
    SetText("invitationText1", t1);
    SetText("invitationCaller", caller);
    SetText("invitationText3", t3);
    SetText("invitationAvatar", avatarPath);
  }
  Hux::CStringW GetText18() const override { return GetText("text18"); }
  Hux::CStringW GetMeetingId() const override { return GetText("meetingId"); }
  int64_t GetMeetingNumber() const override { return GetInt("meetingNumber"); }
  int64_t GetMeetingNumber21() const override { return GetInt("meetingNumber"); }
  Hux::CStringW GetJoinUrl() const override { return GetText("joinUrl"); }
  int64_t GetOptionWordForJoin() const override { return GetInt("optionWord"); }
  int64_t GetOptionWord() const override { return GetInt("optionWord"); }
  int32_t GetValue36() const override { return static_cast<int32_t>(GetInt("value36")); }
  Hux::CStringW GetText37() const override { return GetText("text37"); }
  Hux::CStringW GetText45() const override { return GetText("text45"); }
  Hux::CStringW GetText47() const override { return GetText("text47"); }
  Hux::CStringW GetText49() const override { return GetText("text49"); }
  Hux::CStringW GetText51() const override { return GetText("text51"); }
  void SetUserName(const Hux::CStringW& userName) override { SetText("userName", userName); }
  void SetPanelistKey(const Hux::CStringW& key) override { SetText("panelistKey", key); }
  void SetWebinarToken(const Hux::CStringW& token) override { SetText("webinarToken", token); }
  void SetFlag75(int32_t flag) override { SetInt("flag75", flag); }
  int32_t GetFlag92() const override { return static_cast<int32_t>(GetInt("flag92")); }
  void SetFlag93(int32_t flag) override { SetInt("flag93", flag); }
  int64_t GetValue97() const override { return GetInt("value97"); }
  Hux::CStringW GetText106() const override { return GetText("text106"); }
  int32_t GetFlag112() const override { return static_cast<int32_t>(GetInt("flag112")); }
  Hux::CStringW GetText115() const override { return GetText("text115"); }
  Hux::CStringW GetText118() const override { return GetText("text118"); }
  Hux::CStringW GetText119() const override { return GetText("text119"); }
  Hux::CStringW GetText122() const override { return GetText("text122"); }
  std::vector<Hux::CStringW> GetHostList138() const override { return {}; }
  std::vector<Hux::CStringW> GetHostList139() const override { return {}; }
  void SetText140(const Hux::CStringW& text) override { SetText("text140", text); }
  void SetBrowserName(const Hux::CStringW& name) override { SetText("browserName", name); }
  void SetLaunchOptions(int64_t options) override { SetInt("launchOptions", options); }

  Hux::CStringW GetPassword() const override { return GetText("password"); }
  void SetOptionWord2(int64_t option) override { SetInt("optionWord2", option); }
  void SetIdentityOptionWord(int64_t option) override { SetInt("identityOptionWord", option); }
  int HasPostMeetingUrl() const override { return !GetPostMeetingUrl().IsEmpty(); }
  Hux::CStringW GetPostMeetingUrl() const override { return GetText("postMeetingUrl"); }
  int GetLeaveFlag() const override { return GetInt("leaveFlag") != 0; }
  int GetInvitationFlag() const override { return GetInt("invitationFlag") != 0; }
  int64_t GetInvitationOption() const override { return GetInt("invitationOption"); }
  // A webinar's attendees all drop when its link does: spread over a longer wait, they do not all come back at
  // the same moment.
  int WantsExtraReconnectDelay() const override { return !GetText("webinarToken").IsEmpty(); }
  std::vector<Hux::CStringW> GetCallOutServerList() const override;
  std::vector<CallOutServerText> GetCallOutPrimaryServers() const override { return Servers("callOutPrimary"); }
  std::vector<CallOutServerText> GetCallOutSecondaryServers() const override { return Servers("callOutSecondary"); }

  // Further values the stand-in keeps.
  void SetJoinUrl(const Hux::CStringW& url) { SetText("joinUrl", url); }
  void SetPostMeetingUrl(const Hux::CStringW& url) { SetText("postMeetingUrl", url); }
  void SetLeaveFlag(int flag) { SetInt("leaveFlag", flag); }
  void SetInvitationFlag(int flag) { SetInt("invitationFlag", flag); }
  void SetInvitationOption(int64_t value) { SetInt("invitationOption", value); }
  int64_t GetOptionWord2() const { return GetInt("optionWord2"); }
  int64_t GetIdentityOptionWord() const { return GetInt("identityOptionWord"); }
  void SetCallOutServers(const std::vector<Hux::CStringW>& list, const std::vector<CallOutServerText>& primary,
                         const std::vector<CallOutServerText>& secondary);

  // Text form (8-bit); Load changes nothing and answers false for a text that is not one.
  Hux::CStringA Serialize() const;
  bool Load(const Hux::CStringA& text);
  std::unique_ptr<LaunchMeetingItem> Clone() const;

 private:
  static std::string ToNarrow(const Hux::CStringW& text);
  // A list is kept as values "<name>.<i>" (servers: "<name>.<i>.name" and ".address"), read up to the first gap.
  std::vector<CallOutServerText> Servers(const std::string& name) const;
  void SetServers(const std::string& name, const std::vector<CallOutServerText>& servers);
};

}  // namespace QV_webservice

class HUX_API ConfLaunchParam : public QV_webservice::NamedValues {
 public:
  ConfLaunchParam();
  virtual ~ConfLaunchParam();
  ConfLaunchParam(const ConfLaunchParam&) = delete;
  ConfLaunchParam& operator=(const ConfLaunchParam&) = delete;

  // Meeting action codes: 1 start, 2 join, 3 accept call, 4 join by number, 5/7/8/10/11 reconnect, 6 recovery,
  // 9 none of these, 12 preload.
  int GetActionType() const { return static_cast<int>(GetInt("actionType")); }
  void SetActionType(int type) { SetInt("actionType", type); }

  MeetingItem* GetMeetingItem() const { return item_.get(); }
  QV_webservice::LaunchMeetingItem* GetLaunchMeetingItem() const { return item_.get(); }
  void SetMeetingItem(std::unique_ptr<QV_webservice::LaunchMeetingItem> item) { item_ = std::move(item); }
  // Records by (section, key).
  void SetRecord(const Hux::CStringW& key, const Hux::CStringW& value, const Hux::CStringW& section);
  // True when the record exists.
  bool GetRecord(const Hux::CStringW& key, const Hux::CStringW& section, Hux::CStringW& value) const;

  Hux::CStringW GetUserName() const { return GetText("userName"); }
  void SetUserName(const Hux::CStringW& name) { SetText("userName", name); }
  Hux::CStringW GetConfUUID() const { return GetText("confUUID"); }
  void SetConfUUID(const Hux::CStringW& uuid) { SetText("confUUID", uuid); }
  uint32_t GetReconnectReason() const { return static_cast<uint32_t>(GetInt("reconnectReason")); }
  void SetReconnectReason(uint32_t reason) { SetInt("reconnectReason", reason); }
  uint32_t GetReconnectErrorCode() const { return static_cast<uint32_t>(GetInt("reconnectErrorCode")); }
  void SetReconnectErrorCode(uint32_t code) { SetInt("reconnectErrorCode", code); }
  int64_t GetReconnectCmrIndex() const { return GetInt("reconnectCmrIndex"); }
  void SetReconnectCmrIndex(int64_t index) { SetInt("reconnectCmrIndex", index); }
  Hux::CStringW GetAppContext() const { return GetText("appContext"); }
  void SetAppContext(const Hux::CStringW& text) { SetText("appContext", text); }
  Hux::CStringW GetRecordingPath() const { return GetText("recordingPath"); }
  void SetRecordingPath(const Hux::CStringW& path) { SetText("recordingPath", path); }
  int64_t GetUserOption() const { return GetInt("userOption"); }
  void SetUserOption(int64_t option) { SetInt("userOption", option); }
  int64_t GetUserOption2() const { return GetInt("userOption2"); }
  void SetUserOption2(int64_t option) { SetInt("userOption2", option); }
  // Bit 0: the meeting number is not reported back when a leave is confirmed.
  int64_t GetLaunchOption() const { return GetInt("launchOption"); }
  void SetLaunchOption(int64_t option) { SetInt("launchOption", option); }
  // The first login text is the panelist key.
  Hux::CStringW GetLoginText1() const { return GetText("loginText1"); }
  void SetLoginText1(const Hux::CStringW& text) { SetText("loginText1", text); }
  Hux::CStringW GetLoginText2() const { return GetText("loginText2"); }
  void SetLoginText2(const Hux::CStringW& text) { SetText("loginText2", text); }
  // The two join texts of the launch options; a lost meeting without id, number or these is not recovered.
  Hux::CStringW GetJoinText1() const { return GetText("joinText1"); }
  void SetJoinText1(const Hux::CStringW& text) { SetText("joinText1", text); }
  Hux::CStringW GetJoinText2() const { return GetText("joinText2"); }
  void SetJoinText2(const Hux::CStringW& text) { SetText("joinText2", text); }
  // The meeting id a running meeting reports.
  Hux::CStringW GetConfIdText() const { return GetText("confIdText"); }
  void SetConfIdText(const Hux::CStringW& text) { SetText("confIdText", text); }

  // Text form (8-bit, with the meeting item); Load changes nothing and answers false for a text that is not one.
  Hux::CStringA Serialize() const;
  bool Load(const Hux::CStringA& text);
  std::unique_ptr<ConfLaunchParam> Clone() const;

 private:
  // (section, key) -> value.
  std::map<std::pair<Hux::CStringW, Hux::CStringW>, Hux::CStringW> records_;
  std::unique_ptr<QV_webservice::LaunchMeetingItem> item_;
};
