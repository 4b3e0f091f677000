#pragma once
// The web-service module's meeting item: named values (texts and 64-bit numbers) with a text form that
// Load reads back. Values never set read as an empty text or 0.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

// Named values shared by the meeting item and the launch parameters.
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

}  // namespace QV_webservice

class HUX_API MeetingItem : public QV_webservice::NamedValues {
 public:
  MeetingItem() = default;
  virtual ~MeetingItem() = default;

  Hux::CStringW GetMeetingId() const { return GetText("meetingId"); }
  void SetMeetingId(const Hux::CStringW& id) { SetText("meetingId", id); }
  Hux::CStringW GetTopic() const { return GetText("subject"); }
  void SetTopic(const Hux::CStringW& topic) { SetText("subject", topic); }
  int64_t GetMeetingNumber() const { return GetInt("meetingKey"); }
  void SetMeetingNumber(int64_t number) { SetInt("meetingKey", number); }
  Hux::CStringW GetPassword() const { return GetText("password"); }
  void SetPassword(const Hux::CStringW& password) { SetText("password", password); }
  Hux::CStringW GetJoinUrl() const { return GetText("joinUrl"); }
  void SetJoinUrl(const Hux::CStringW& url) { SetText("joinUrl", url); }
  // Option words.
  int64_t GetOption() const { return GetInt("option"); }
  void SetOption(int64_t option) { SetInt("option", option); }
  int64_t GetOption2() const { return GetInt("optionEx"); }
  void SetOption2(int64_t option) { SetInt("optionEx", option); }
  int64_t GetIdentityOption() const { return GetInt("identityOption"); }
  void SetIdentityOption(int64_t option) { SetInt("identityOption", option); }
  // Where the browser goes when the meeting ends.
  bool HasPostMeetingUrl() const { return GetInt("hasPostMeetingUrl") != 0; }
  Hux::CStringW GetPostMeetingUrl() const { return GetText("postMeetingUrl"); }
  void SetPostMeetingUrl(const Hux::CStringW& url) {
    SetInt("hasPostMeetingUrl", url.IsEmpty() ? 0 : 1);
    SetText("postMeetingUrl", url);
  }
  // Set when a confirmed leave reports no meeting number.
  bool GetLeaveFlag() const { return GetInt("leaveFlag") != 0; }
  void SetLeaveFlag(bool flag) { SetInt("leaveFlag", flag ? 1 : 0); }
  // Invitations sent at the start of the meeting.
  bool GetInvitationFlag() const { return GetInt("invitationFlag") != 0; }
  void SetInvitationFlag(bool flag) { SetInt("invitationFlag", flag ? 1 : 0); }
  int64_t GetInvitationOption() const { return GetInt("invitationOption"); }
  void SetInvitationOption(int64_t value) { SetInt("invitationOption", value); }

  // Text form (8-bit); Load changes nothing and answers false for a text that is not one.
  Hux::CStringA Serialize() const;
  bool Load(const Hux::CStringA& text);
  std::unique_ptr<MeetingItem> Clone() const;
};
