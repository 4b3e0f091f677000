/*
 * Turns a channel message into one line of semicolon-separated fields and back. Build writes
 * twelve fields, the first two empty, and Parse assigns them by position through SplitNextField,
 * so the two must change together. Texts are escaped on the way out and restored on the way in,
 * which keeps a semicolon inside a text from shifting the later fields.
 */
#include "qv_webservice/channel_message_record.h"

#include "hux/number.h"
#include "hux/string_convert.h"

namespace {

int64_t ParseDecimal(const Hux::CStringA& field) {
  int64_t v = 0;
  return Hux::StringToInt64(field, &v) ? v : 0;
}

// A text up to its first NUL, as UTF-8 with its separators and escape character escaped.
void AppendText(Hux::CStringA& out, const Hux::CStringW& text) {
  std::u16string_view view = text.view();
  view = view.substr(0, view.find(u'\0'));
  for (char c : Hux::Utf16ToUtf8(view)) {
    if (c == ';')
      out += "%3B";
    else if (c == '%')
      out += "%25";
    else
      out += c;
  }
  out += ";";
}

// Undoes the two escapes in a single pass, so a restored character is not read again: "%253B"
// becomes "%3B", not ";". Any other percent sign stays as it is.
Hux::CStringW ReadText(const Hux::CStringA& field) {
  std::string_view in = field.view();
  std::string plain;
  plain.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && in.substr(i, 3) == "%3B") {
      plain += ';';
      i += 2;
    } else if (in[i] == '%' && in.substr(i, 3) == "%25") {
      plain += '%';
      i += 2;
    } else {
      plain += in[i];
    }
  }
  return Hux::FromUtf8(plain);
}

}  // namespace

// Returns where the next field starts, or 0 when none is left. For "a;b" the calls starting at 0,
// 2 and 3 return 2, 3 and 0; a trailing separator adds no empty field.
int SplitNextField(const Hux::CStringA& text, int start, char separator, Hux::CStringA& out) {
  if (separator == '\0' || text.IsEmpty() || start < 0 || start >= text.GetLength()) return 0;
  const int at = text.Find(separator, start);
  if (at < 0) {
    out = text.Mid(start);
    return text.GetLength();
  }
  out = text.Mid(start, at - start);
  return at + 1;
}

int ChannelMessageRecord::Parse(const Hux::CStringA& text) {
  if (text.IsEmpty()) return 0;
  int fields = 0;
  Hux::CStringA field;
  for (int pos = SplitNextField(text, 0, ';', field); pos != 0; pos = SplitNextField(text, pos, ';', field)) {
    switch (++fields) {
      case 3:
        id = ParseDecimal(field);
        break;
      case 4:
        meetingNumber = ParseDecimal(field);
        break;
      case 5:
        type = static_cast<int32_t>(ParseDecimal(field));
        break;
      case 6:
        text1 = ReadText(field);
        break;
      case 7:
        text2 = ReadText(field);
        break;
      case 8:
        text3 = ReadText(field);
        break;
      case 9:
        text4 = ReadText(field);
        break;
      case 10:
        value = ParseDecimal(field);
        break;
      case 11:
        flag = ParseDecimal(field) != 0 ? 1 : 0;
        break;
      case 12:
        sequence = static_cast<int32_t>(ParseDecimal(field));
        break;
      default:
        break;
    }
  }
  // Ten fields are refused: such a text has the value but lacks the flag. Members are already
  // assigned by then, so a caller uses the record only after a 1.
  return fields == 8 || fields == 9 || fields == 11 || fields >= 12 ? 1 : 0;
}

int ChannelMessageRecord::Build(Hux::CStringA& out) const {
  out = ";;";
  out += Hux::Int64ToString(id);
  out += ";";
  out += Hux::Int64ToString(meetingNumber);
  out += ";";
  out += Hux::Int64ToString(type);
  out += ";";
  AppendText(out, text1);
  AppendText(out, text2);
  AppendText(out, text3);
  AppendText(out, text4);
  out += Hux::Int64ToString(value);
  out += ";";
  out += Hux::Int64ToString(flag);
  out += ";";
  out += Hux::Int64ToString(sequence);
  out += ";";
  return 1;
}
