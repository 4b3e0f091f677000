#include "qv_webservice/invitation_info.h"

#include "hux/string_convert.h"
#include "qv_webservice/channel_message_record.h"

namespace {

// A chat line longer than this is no invitation: a built record stays far below it.
constexpr int kMaxInvitationText = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int KindOfRecordType(int32_t type) {
  switch (type) {
    case ChannelMessageRecord::kTypeInvitation:
      return InvitationInfo::kInvitation;
    case InvitationInfo::kAnswer2:
    case InvitationInfo::kAnswer3:
    case InvitationInfo::kWithdrawal:
    case InvitationInfo::kAnswer5:
      return type;
    default:
      return 0;
  }
}

}  // namespace

int InvitationInfo::ParseText(const Hux::CStringW& text, Hux::CStringW& outIntermediate) {
  std::u16string_view view = text.view();
  while (!view.empty() && IsBlank(view.front())) view.remove_prefix(1);
  while (!view.empty() && IsBlank(view.back())) view.remove_suffix(1);
  // Only a line as the record builds it: ordinary chat text with semicolons is never taken for one.
  if (view.size() > kMaxInvitationText || view.substr(0, 2) != u";;" ||
      view.find_first_of(u"\r\n") != std::u16string_view::npos) {
    return 0;
  }
  outIntermediate = Hux::CStringW(view);
  return 1;
}

void InvitationInfo::Validate(const Hux::CStringW& intermediate, int& outValid) {
  outValid = 0;
  ChannelMessageRecord record;
  if (!record.Parse(Hux::ToUtf8(intermediate))) return;
  const int recordKind = KindOfRecordType(record.type);
  if (!recordKind) return;
  kind = recordKind;
  firstText = record.text2;
  secondText = record.text1;
  mainText = record.text4;
  firstValue = record.id;
  secondValue = record.meetingNumber;
  thirdValue = record.value;
  flag = record.flag;
  sequence = record.sequence;
  outValid = 1;
}
