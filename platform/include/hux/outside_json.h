#pragma once
// Reading JSON that comes from outside the process (IPC texts, web replies, scripts, stored records).
// jsoncpp throws on nesting past its stack limit and on some malformed input; this reader never throws:
// it bounds the size and the nesting depth before parsing and turns every error into a false result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

struct OutsideJsonLimits {
  size_t max_bytes = 16u << 20;  // 16 MiB, the largest IPC frame
  int max_depth = 64;
};

// Parses `text` strictly (one value, no comments, nothing after it). On failure `out` is left as it was
// and `error` (when given) says why in one line.
HUX_API bool ParseOutsideJson(std::string_view text, Json::Value* out, std::string* error = nullptr,
                              const OutsideJsonLimits& limits = OutsideJsonLimits());

// As above, and the value must be an object.
HUX_API bool ParseOutsideJsonObject(std::string_view text, Json::Value* out, std::string* error = nullptr,
                                    const OutsideJsonLimits& limits = OutsideJsonLimits());

// Members of a parsed outside object. A member that is absent or of another type reads as null, empty or 0
// (never a throw); a text longer than `max_bytes` reads as empty.
HUX_API const Json::Value* OutsideMember(const Json::Value& object, const char* name);
HUX_API CStringW OutsideText(const Json::Value* value, size_t max_bytes);
HUX_API CStringW OutsideText(const Json::Value& object, const char* name, size_t max_bytes);
HUX_API int32_t OutsideInt32(const Json::Value& object, const char* name);
HUX_API int64_t OutsideInt64(const Json::Value& object, const char* name);
HUX_API uint64_t OutsideUInt64(const Json::Value& object, const char* name);

}  // namespace Hux
