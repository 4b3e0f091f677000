#pragma once
// What the host says for a line no command took: the command's own usage line when the name is known (its
// arguments were wrong), else the closest command names.

#include <map>
#include <string>
#include <utility>
#include <vector>

// How many arguments a command needs at least, from the arguments its usage shows: the words outside [ ],
// at most one where the usage has alternatives ("a | b", "x|y").
size_t RequiredArguments(const std::string& args);

class CommandUsage {
 public:
  // Each spelling with its usage ("name args"); a later entry of a name already given is ignored.
  explicit CommandUsage(const std::vector<std::pair<std::string, std::string>>& usages);
  // "host: usage: ..." or "host: unknown command ...; closest: ..." (a long word shown cut). A word of any
  // length costs what a command name does.
  std::string LineFor(const std::string& command) const;
  size_t size() const { return usage_.size(); }

 private:
  std::map<std::string, std::string> usage_;  // name -> "name args"
  size_t longestName_ = 0;
};
