/*
 * Parses JSON text under limits on size and nesting. ParseOutsideJson checks both before the
 * parser runs, then uses JsonCpp in strict mode and turns its exceptions into a false result with
 * a reason. ParseOutsideJsonObject builds on it and also requires an object as the root. On
 * failure the caller's value stays untouched.
 */
#include "hux/outside_json.h"

#include <exception>
#include <memory>

#include <json/reader.h>

namespace Hux {
namespace {

// Deepest nesting of arrays and objects outside string literals; stops counting once over `limit`.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      // Brackets in a string do not count: ["[["] has depth 1.
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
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
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode, which would otherwise overwrite these three settings. Duplicate keys are
  // accepted, the last one winning, and a bare value such as 5 may be the root.
  builder["stackLimit"] = limits.max_depth + 1;
  builder["rejectDupKeys"] = false;
  builder["strictRoot"] = false;
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      return Fail(error, errors.empty() ? "malformed JSON" : errors.substr(0, errors.find('\n')));
    if (out) *out = std::move(value);
    return true;
  } catch (const std::exception& e) {
    return Fail(error, std::string("malformed JSON: ") + e.what());
  }
}

bool ParseOutsideJsonObject(std::string_view text, Json::Value* out, std::string* error,
                            const OutsideJsonLimits& limits) {
  // Parsed into a local first, so `out` is not changed when the root turns out not to be an
  // object.
  Json::Value value;
  if (!ParseOutsideJson(text, &value, error, limits)) return false;
  if (!value.isObject()) return Fail(error, "JSON value is not an object");
  if (out) *out = std::move(value);
  return true;
}

}  // namespace Hux
