#pragma once
// The web-service module's launch parameters of one meeting: named values, (key, value, section) records and
// an owned meeting item, with a text form that Load reads back.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/meeting_item.h"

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
  void SetMeetingItem(std::unique_ptr<MeetingItem> item) { item_ = std::move(item); }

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
  std::unique_ptr<MeetingItem> item_;
};
