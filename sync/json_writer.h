#pragma once
// JSON text writers whose output is pure ASCII: every non-ASCII character is written as "\u" and four
// upper-case hexadecimal digits (FastWriter can keep UTF-8 instead). They sit beside jsoncpp's own writers (never include <json/writer.h>
// with this header) and write jsoncpp values.

#include <json/value.h>

#include <string>
#include <vector>

namespace ns_json {

// Quote UTF-8 text; characters beyond U+FFFF become a surrogate pair of escapes, so every character of
// valid UTF-8 reads back. A null text gives "" (no quotes at all). The two names are the same writer.
std::string valueToQuotedString(const char* text);
std::string valueToQuotedStringFull(const char* text);
// 1 when some byte of the text is 0x80 or above, else 0.
int ContainsNonAsciiByte(const char* text);

class Writer {
 public:
  virtual ~Writer();
  virtual std::string write(const Json::Value& root) = 0;
};

// Compact JSON: no blanks or line breaks inside a value, object members in the order of their names.
class FastWriter : public Writer {
 public:
  FastWriter();
  ~FastWriter() override;
  // The value and one "\n". Strings are written whole (U+0000 included, surrogate pairs beyond U+FFFF).
  std::string write(const Json::Value& root) override;
  // The value alone.
  virtual std::string writeNoNewline(const Json::Value& root);

  // ": " between a member name and its value instead of ":".
  void enableYAMLCompatibility() { yaml_compatibility_ = true; }
  // A null value writes nothing instead of "null".
  void dropNullPlaceholders() { drop_null_ = true; }
  // Characters outside ASCII are written as their UTF-8 bytes, not as escapes: a third of the size
  // for text in most scripts. Sequences that are not UTF-8 are still dropped.
  void emitUTF8() { utf8_ = true; }

 private:
  void writeValue(const Json::Value& value);

  std::string document_;
  bool yaml_compatibility_ = false;
  bool drop_null_ = false;
  bool utf8_ = false;
};

// Indented JSON in jsoncpp's styled layout (three blanks per level, short arrays of plain values on one
// line), strings quoted like FastWriter::write.
class StyledWriter : public Writer {
 public:
  StyledWriter();
  ~StyledWriter() override;
  std::string write(const Json::Value& root) override;

 private:
  void writeValue(const Json::Value& value);
  void writeArrayValue(const Json::Value& value);
  bool isMultilineArray(const Json::Value& value);
  void pushValue(const std::string& value);
  void writeIndent();
  void writeWithIndent(const std::string& value);
  void indent();
  void unindent();

  std::string document_;
  std::string indent_string_;
  std::vector<std::string> child_values_;
  bool add_child_values_ = false;
};

}  // namespace ns_json
