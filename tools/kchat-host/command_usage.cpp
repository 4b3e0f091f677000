#include "tools/kchat-host/command_usage.h"

#include <algorithm>

#include "tools/kchat-host/shown_text.h"

namespace {

// An unknown word is echoed up to this many bytes.
constexpr size_t kShownWordBytes = 64;

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

size_t RequiredArguments(const std::string& args) {
  size_t words = 0;
  int square = 0;
  int angle = 0;
  bool inWord = false;
  bool alternatives = false;
  for (const char c : args) {
    square += c == '[' ? 1 : c == ']' ? -1 : 0;
    angle += c == '<' ? 1 : c == '>' ? -1 : 0;
    if (square > 0 || c == '[' || c == ']') {
      inWord = false;
      continue;
    }
    if (c == '|' && angle == 0) alternatives = true;
    if (c == ' ' && angle == 0) {
      inWord = false;
    } else if (!inWord && c != '|') {
      inWord = true;
      ++words;
    }
  }
  return alternatives && words > 1 ? 1 : words;
}

CommandUsage::CommandUsage(const std::vector<std::pair<std::string, std::string>>& usages) {
  for (const auto& [name, usage] : usages) {
    if (usage_.emplace(name, usage).second) longestName_ = std::max(longestName_, name.size());
  }
}

std::string CommandUsage::LineFor(const std::string& command) const {
  auto known = usage_.find(command);
  if (known != usage_.end()) return "host: usage: " + known->second;
  // Only the word's first bytes are compared: one byte longer than every name, it is far from all of them
  // anyway, and a long word then costs what a short one does.
  const std::string cut = command.substr(0, longestName_ + 1);
  std::vector<std::pair<size_t, std::string>> near;
  for (const auto& [name, usage] : usage_) {
    // A prefix counts as close as one edit.
    const size_t distance = !cut.empty() && name.rfind(cut, 0) == 0 ? 1 : EditDistance(cut, name);
    near.emplace_back(distance, name);
  }
  std::sort(near.begin(), near.end());
  const std::string shown =
      ShownText(command.substr(0, kShownWordBytes)) + (command.size() > kShownWordBytes ? "..." : "");
  std::string line = "host: unknown command " + shown + "; closest:";
  for (size_t i = 0; i < near.size() && i < 3; ++i) line += (i ? ", " : " ") + near[i].second;
  return line + " (--help lists every command)";
}
