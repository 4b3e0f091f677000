#pragma once
// An invitation or answer as one line of ';'-terminated fields after ";;": id, meeting number, type, four
// texts (UTF-8), value, flag and sequence. A ';' inside a text travels as "%3B" (and '%' as "%25"), so a
// topic can never shift the fields that follow it. The web-service module reads invitation texts in this form.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

class HUX_API ChannelMessageRecord {
 public:
  static constexpr int kTypeInvitation = 0;
  static constexpr int kTypeAnswer2 = 2;
  static constexpr int kTypeAnswer3 = 3;
  static constexpr int kTypeWithdrawal = 4;

  ChannelMessageRecord() = default;

  // 1 when the text holds a valid record (8, 9, 11 or 12 and more fields); the fields read are kept either way.
  int Parse(const Hux::CStringA& text);
  // Always 1; out is replaced by the record's text form.
  int Build(Hux::CStringA& out) const;

  int64_t id = 0;
  int64_t meetingNumber = 0;
  int32_t type = 6;
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW text3;
  Hux::CStringW text4;
  int64_t value = 0;
  int32_t flag = 0;
  int32_t sequence = -1;
};

// The position after the next field of text from start, 0 when there is none; the field goes to out.
HUX_API int SplitNextField(const Hux::CStringA& text, int start, char separator, Hux::CStringA& out);
