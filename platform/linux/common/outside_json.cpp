/*
 * Parses JSON from outside the program under size and depth limits and reads members from it with
 * defaults in place of errors. ParseOutsideJson checks the limits before JsonCpp sees the text and
 * reports failure as false with an optional reason. The Outside accessors accept missing or
 * mistyped members and return an empty string or 0, so callers cannot tell those from a real empty
 * or zero value.
 */
#include "hux/outside_json.h"

#include <exception>
#include <memory>

#include <json/reader.h>

#include "hux/string_convert.h"

namespace Hux {
namespace {

// Deepest nesting of arrays and objects outside string literals; stops counting once over `limit`.
int NestingDepth(std::string_view text, int limit) {
  // Brackets inside strings are skipped, with escapes followed so that \" does not end a string.
  // For [[1]] and a limit of 1 the scan stops at the second bracket and returns 2.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets do not take the count below zero; the parser deals with them
      // later.
      if (depth > 0) --depth;
    }
  }
  return deepest;
}

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

bool ParseOutsideJson(std::string_view text, Json::Value* out, std::string* error, const OutsideJsonLimits& limits) {
  if (text.size() > limits.max_bytes) return Fail(error, "JSON text too large");
  if (text.empty()) return Fail(error, "empty JSON text");
  if (NestingDepth(text, limits.max_depth) > limits.max_depth) return Fail(error, "JSON nested too deep");
  Json::CharReaderBuilder builder;
  // strictMode fills in a full set of options, so the overrides below have to come after it.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // JsonCpp counts the scalar inside the deepest container as a level as well: [[1]] has depth 2
  // but three nested values, hence the extra one.
  builder["stackLimit"] = limits.max_depth + 1;
  builder["rejectDupKeys"] = false;
  // Without a strict root a bare value such as 5 is accepted, which is why ParseOutsideJsonObject
  // checks the type itself.
  builder["strictRoot"] = false;
  try {
    // Parsing goes into a local value, so the caller's output is untouched on failure.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      return Fail(error, errors.empty() ? "malformed JSON" : errors.substr(0, errors.find('\n')));
    if (out) *out = std::move(value);
    return true;
  } catch (const std::exception& e) {
    // JsonCpp throws on some errors, such as passing the stack limit; callers get false instead.
    return Fail(error, std::string("malformed JSON: ") + e.what());
  }
}

bool ParseOutsideJsonObject(std::string_view text, Json::Value* out, std::string* error,
                            const OutsideJsonLimits& limits) {
  Json::Value value;
  if (!ParseOutsideJson(text, &value, error, limits)) return false;
  if (!value.isObject()) return Fail(error, "JSON value is not an object");
  if (out) *out = std::move(value);
  return true;
}

// The type check comes first because find is meant for objects. The result points into the object
// and is valid only while that object lives unchanged.
const Json::Value* OutsideMember(const Json::Value& object, const char* name) {
  return object.isObject() ? object.find(name, name + std::char_traits<char>::length(name)) : nullptr;
}

CStringW OutsideText(const Json::Value* value, size_t max_bytes) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value || !value->isString() || !value->getString(&begin, &end)) return CStringW();
  const size_t size = static_cast<size_t>(end - begin);
  // The limit counts UTF-8 bytes, and longer text gives an empty string, not a shortened one.
  if (size > max_bytes) return CStringW();
  return CStringW(Utf8ToUtf16(std::string_view(begin, size)));
}

CStringW OutsideText(const Json::Value& object, const char* name, size_t max_bytes) {
  return OutsideText(OutsideMember(object, name), max_bytes);
}

int32_t OutsideInt32(const Json::Value& object, const char* name) {
  const Json::Value* v = OutsideMember(object, name);
  // A number outside the int32 range also gives 0: 2147483648 fails isInt.
  return v && v->isInt() ? v->asInt() : 0;
}

int64_t OutsideInt64(const Json::Value& object, const char* name) {
  const Json::Value* v = OutsideMember(object, name);
  return v && v->isInt64() ? v->asInt64() : 0;
}

uint64_t OutsideUInt64(const Json::Value& object, const char* name) {
  const Json::Value* v = OutsideMember(object, name);
  return v && v->isUInt64() ? v->asUInt64() : 0;
}

}  // namespace Hux
