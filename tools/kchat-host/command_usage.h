#pragma once
// What the host says for a line no command took: the command's own usage line when the name is known (its
// arguments were wrong), else the closest command names. Both come from the help text's command list.

#include <map>
#include <string>

class CommandUsage {
 public:
  // `help` lists the commands as "name args (what it does)", separated by commas outside parentheses.
  explicit CommandUsage(const std::string& help);
  // "host: usage: ..." or "host: unknown command ...; closest: ...".
  std::string LineFor(const std::string& command) const;
  size_t size() const { return usage_.size(); }

 private:
  std::map<std::string, std::string> usage_;  // name -> "name args"
};
