#include "tools/kchat-host/command_usage.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \n");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \n.") - begin + 1);
}

bool IsName(const std::string& word) {
  return !word.empty() && std::islower(static_cast<unsigned char>(word[0])) &&
         std::all_of(word.begin(), word.end(), [](char c) {
           return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                  c == '-';
         });
}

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

CommandUsage::CommandUsage(const std::string& help) {
  std::string item;
  int depth = 0;
  auto take = [this](const std::string& text) {
    std::string usage = Trim(text);
    const std::string name = usage.substr(0, usage.find(' '));
    if (!IsName(name) || usage_.count(name)) return;
    // Up to the description in parentheses that follows the arguments.
    int level = 0;
    for (size_t i = 0; i < usage.size(); ++i) {
      if (usage[i] == '(' && level == 0 && i > 0 && usage[i - 1] == ' ') {
        usage = Trim(usage.substr(0, i));
        break;
      }
      level += usage[i] == '[' ? 1 : usage[i] == ']' ? -1 : 0;
    }
    for (char& c : usage) c = c == '\n' ? ' ' : c;
    usage_[name] = usage;
  };
  for (size_t i = 0; i < help.size(); ++i) {
    const char c = help[i];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth == 0 && (c == ',' || (c == '.' && i + 1 < help.size() && help[i + 1] == '\n'))) {
      take(item);
      item.clear();
      continue;
    }
    item += c;
  }
  take(item);
}

std::string CommandUsage::LineFor(const std::string& command) const {
  auto known = usage_.find(command);
  if (known != usage_.end()) return "host: usage: " + known->second;
  std::vector<std::pair<size_t, std::string>> near;
  for (const auto& [name, usage] : usage_) {
    // A prefix counts as close as one edit.
    const size_t distance = name.rfind(command, 0) == 0 && !command.empty() ? 1 : EditDistance(command, name);
    near.emplace_back(distance, name);
  }
  std::sort(near.begin(), near.end());
  std::string line = "host: unknown command " + command + "; closest:";
  for (size_t i = 0; i < near.size() && i < 3; ++i) line += (i ? ", " : " ") + near[i].second;
  return line + " (--help lists every command)";
}
