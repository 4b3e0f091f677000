#pragma once
// UTF-8 INI text as sections of key=value lines, shared by application contexts and the registry.
//
// Sections and keys match without regard to ASCII case, like the profile files they stand in
// for. Keys, values and section names are escaped with backslashes on the way out (line breaks,
// '=' and '[' in keys, ']' in section names, blanks at either end, the backslash itself), so
// any text reads back as written and can never add or break an entry. Comment lines are kept.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"

namespace hux_internal {

// Larger files are refused rather than read.
inline constexpr size_t kMaxIniFileBytes = 16 * 1024 * 1024;

class IniDocument {
 public:
  static IniDocument Parse(std::string_view utf8);
  std::string Serialize() const;

  bool Get(const Hux::CStringW& section, const Hux::CStringW& key, Hux::CStringW& value) const;
  void Set(const Hux::CStringW& section, const Hux::CStringW& key, const Hux::CStringW& value);
  bool Remove(const Hux::CStringW& section, const Hux::CStringW& key);
  bool HasSection(const Hux::CStringW& section) const;
  void AddSection(const Hux::CStringW& section);

  enum class Part { kKey, kValue, kSection };
  static std::string Escape(const Hux::CStringW& text, Part part);
  static Hux::CStringW Unescape(std::string_view text);

 private:
  struct Line {
    bool comment = false;
    std::string raw;  // comment lines only
    Hux::CStringW key;
    Hux::CStringW value;
  };
  struct Section {
    Hux::CStringW name;
    bool header = true;  // false for lines before the first header
    std::vector<Line> lines;
  };

  Section* Find(const Hux::CStringW& name);
  const Section* Find(const Hux::CStringW& name) const;

  std::vector<Section> sections_;
};

// Reads the whole file; false when it cannot be read or is too large. A missing file reads as
// empty text with `missing` set.
bool ReadSmallFile(const std::string& path, std::string& text, bool& missing);

// Replaces the file at once: a temporary file beside it, flushed, then renamed over it. A new
// file gets mode 0600; an existing one keeps its mode. A symlink is written through to its target.
bool WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace hux_internal
