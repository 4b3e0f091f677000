#include "sync/json_writer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hux/format.h"

namespace ns_json {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kIndentSize = 3;
constexpr size_t kRightMargin = 74;

void AppendEscape(std::string& out, uint32_t code) {
  out += "\\u";
  out += kHexDigits[(code >> 12) & 0xF];
  out += kHexDigits[(code >> 8) & 0xF];
  out += kHexDigits[(code >> 4) & 0xF];
  out += kHexDigits[code & 0xF];
}

bool NeedsEscaping(std::string_view text) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 are looked at even when kept: a sequence that is not UTF-8 is dropped.
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return true;
  }
  return false;
}

void AppendAsciiEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20)
        AppendEscape(out, c);
      else
        out += static_cast<char>(c);
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Only bytes 10xxxxxx count as the rest of a sequence: a lead byte cut short, or followed by anything
// else, is dropped alone, so the escapes, quotes and ASCII after it are never swallowed. A whole sequence
// that is not UTF-8 (overlong, a surrogate half, beyond U+10FFFF) is dropped whole. Every character
// of valid UTF-8 is written (U+0000 as "\u0000", beyond U+FFFF as a surrogate pair), so a reader gets
// back exactly the text written. With `utf8`, a valid character outside ASCII is written as its own bytes.
std::string Quote(std::string_view in, bool utf8 = false) {
  if (!NeedsEscaping(in)) {
    // Appended in place: `"\"" + std::string(in)` made GCC 12 warn of an overlapping copy (-Wrestrict) that
    // cannot happen, in Release builds only.
    std::string out;
    out.reserve(in.size() + 2);
    out += '"';
    out.append(in);
    out += '"';
    return out;
  }

  std::string out;
  out.reserve(in.size() * 2 + 3);
  out += '"';
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      AppendAsciiEscaped(out, c);
      ++i;
      continue;
    }
    size_t length = 1;
    if ((c & 0xE0) == 0xC0)
      length = 2;
    else if ((c & 0xF0) == 0xE0)
      length = 3;
    else if ((c & 0xF8) == 0xF0)
      length = 4;
    bool whole = length > 1 && i + length <= in.size();
    for (size_t k = 1; whole && k < length; ++k) whole = IsContinuation(static_cast<unsigned char>(in[i + k]));
    if (!whole) {  // stray continuation byte, 5- and 6-byte leads, cut sequences: nothing written
      ++i;
      continue;
    }
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i + k])); };
    const auto append = [&](uint32_t code) {
      if (utf8)
        out.append(in.substr(i, length));
      else
        AppendEscape(out, code);
    };
    // Overlong forms (a character in more bytes than it needs) are dropped whole: written, they would
    // become another character, such as "/" from C0 AF.
    if (length == 2) {
      const uint32_t code = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
      if (code >= 0x80) append(code);
    } else if (length == 3) {
      const uint32_t code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
      // An encoded surrogate half is not UTF-8, and a lone "\uD8xx" is text no reader takes back.
      const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
      if (code >= 0x800 && !surrogate) append(code);
    } else {
      const uint32_t point =
          ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
      // Beyond U+10FFFF no surrogate pair can name it: dropped as well.
      if (point >= 0x10000 && point <= 0x10FFFF && utf8) {
        out.append(in.substr(i, length));
      } else if (point >= 0x10000 && point <= 0x10FFFF) {
        const uint32_t v = point - 0x10000;
        AppendEscape(out, 0xD800 | (v >> 10));
        AppendEscape(out, 0xDC00 | (v & 0x3FF));
      }
    }
    i += length;
  }
  out += '"';
  return out;
}

// "%.16g"; a value JSON cannot hold is written as jsoncpp writes it, so the text still parses.
std::string DoubleToString(double value) {
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value < 0 ? "-1e+9999" : "1e+9999";
  return Hux::FormatA("%.16g", value).str();
}

std::string ScalarToString(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return std::to_string(value.asLargestInt());
    case Json::uintValue:
      return std::to_string(value.asLargestUInt());
    case Json::realValue:
      return DoubleToString(value.asDouble());
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      return "null";
  }
}

}  // namespace

// The whole string of a value, U+0000 included (a C string would end there).
static std::string_view StringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end) || !begin) return std::string_view();
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

std::string valueToQuotedString(const char* text) { return text ? Quote(text) : std::string(); }

std::string valueToQuotedStringFull(const char* text) { return text ? Quote(text) : std::string(); }

int ContainsNonAsciiByte(const char* text) {
  if (!text) return 0;
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return 1;
  return 0;
}

Writer::~Writer() = default;

FastWriter::FastWriter() = default;
FastWriter::~FastWriter() = default;

std::string FastWriter::write(const Json::Value& root) {
  document_.clear();
  writeValue(root);
  document_ += '\n';
  return document_;
}

std::string FastWriter::writeNoNewline(const Json::Value& root) {
  document_.clear();
  writeValue(root);
  return document_;
}

void FastWriter::writeValue(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      if (!drop_null_) document_ += "null";
      break;
    case Json::stringValue:
      document_ += Quote(StringOf(value), utf8_);
      break;
    case Json::arrayValue: {
      document_ += '[';
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex index = 0; index < size; ++index) {
        if (index > 0) document_ += ',';
        writeValue(value[index]);
      }
      document_ += ']';
      break;
    }
    case Json::objectValue: {
      document_ += '{';
      bool first = true;
      for (const std::string& name : value.getMemberNames()) {
        if (!first) document_ += ',';
        first = false;
        document_ += Quote(name, utf8_);
        document_ += yaml_compatibility_ ? ": " : ":";
        writeValue(value[name]);
      }
      document_ += '}';
      break;
    }
    default:
      document_ += ScalarToString(value);
  }
}

StyledWriter::StyledWriter() = default;
StyledWriter::~StyledWriter() = default;

std::string StyledWriter::write(const Json::Value& root) {
  document_.clear();
  indent_string_.clear();
  child_values_.clear();
  add_child_values_ = false;
  writeValue(root);
  document_ += '\n';
  return document_;
}

void StyledWriter::writeValue(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
      pushValue(Quote(StringOf(value)));
      break;
    case Json::arrayValue:
      writeArrayValue(value);
      break;
    case Json::objectValue: {
      const Json::Value::Members members = value.getMemberNames();
      if (members.empty()) {
        pushValue("{}");
        break;
      }
      writeWithIndent("{");
      indent();
      for (size_t i = 0; i < members.size(); ++i) {
        writeWithIndent(Quote(members[i]));
        document_ += " : ";
        writeValue(value[members[i]]);
        if (i + 1 < members.size()) document_ += ',';
      }
      unindent();
      writeWithIndent("}");
      break;
    }
    default:
      pushValue(ScalarToString(value));
  }
}

void StyledWriter::writeArrayValue(const Json::Value& value) {
  const Json::ArrayIndex size = value.size();
  if (size == 0) {
    pushValue("[]");
    return;
  }
  if (isMultilineArray(value)) {
    writeWithIndent("[");
    indent();
    const std::vector<std::string> children = std::move(child_values_);
    child_values_.clear();
    for (Json::ArrayIndex index = 0; index < size; ++index) {
      if (!children.empty()) {
        writeWithIndent(children[index]);
      } else {
        writeIndent();
        writeValue(value[index]);
      }
      if (index + 1 < size) document_ += ',';
    }
    unindent();
    writeWithIndent("]");
  } else {
    document_ += "[ ";
    for (Json::ArrayIndex index = 0; index < size; ++index) {
      if (index > 0) document_ += ", ";
      document_ += child_values_[index];
    }
    document_ += " ]";
    child_values_.clear();
  }
}

// One line when every element is a plain value or an empty container and the line stays short.
bool StyledWriter::isMultilineArray(const Json::Value& value) {
  const Json::ArrayIndex size = value.size();
  bool multiline = size * 3 >= kRightMargin;
  child_values_.clear();
  for (Json::ArrayIndex index = 0; index < size && !multiline; ++index) {
    const Json::Value& child = value[index];
    multiline = (child.isArray() || child.isObject()) && !child.empty();
  }
  if (!multiline) {
    child_values_.reserve(size);
    add_child_values_ = true;
    size_t line_length = 4 + (size - 1) * 2;  // "[ " + ", " between + " ]"
    for (Json::ArrayIndex index = 0; index < size; ++index) {
      writeValue(value[index]);
      line_length += child_values_[index].size();
    }
    add_child_values_ = false;
    multiline = line_length >= kRightMargin;
  }
  return multiline;
}

void StyledWriter::pushValue(const std::string& value) {
  if (add_child_values_)
    child_values_.push_back(value);
  else
    document_ += value;
}

void StyledWriter::writeIndent() {
  if (!document_.empty()) {
    const char last = document_.back();
    if (last == ' ') return;  // already indented
    if (last != '\n') document_ += '\n';
  }
  document_ += indent_string_;
}

void StyledWriter::writeWithIndent(const std::string& value) {
  writeIndent();
  document_ += value;
}

void StyledWriter::indent() { indent_string_.append(kIndentSize, ' '); }

void StyledWriter::unindent() { indent_string_.resize(indent_string_.size() - kIndentSize); }

}  // namespace ns_json
