// Every command prints its result one way: 1 (or a count, or an id) for done, 0 for refused, and a cause in
// words only where the module gave a code; the state words it prints are the listed ones.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_run.h"
#include "tools/kchat-host/result_text.h"

namespace host_results_test {

using host_test::HostRun;
using host_test::ScratchFile;
using host_test::ScratchFolder;

struct Expected {
  std::string command;
  std::string line;  // a regular expression for the whole result line
};

// Bob is a contact; nobody is not (once the contacts are in: bob's message comes after them).
constexpr char kChat[] =
    R"({"roster": [{"jid": "bob@chat.example", "name": "Bob"}],
        "messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}],
        "outbound": [{"to": "bob@chat.example", "ack": true}]})";

TEST(HostResultsTest, CommandsPrintDoneRefusedAndTheirCauseByTheRule) {
  ScratchFolder data;
  ScratchFile empty("");
  ScratchFile text("some text\n");
  const std::string cause3 = "error 3 \\(not a contact or a room of this account\\)";
  const std::vector<Expected> table = {
      // Asked: the request and nothing else; no cause on a success.
      {"group Team bob@chat.example", R"(host: group "Team" -> 1 request \S+ group -)"},
      {"send bob@chat.example hello", "host: send bob@chat.example -> 1 \\d+ sending"},
      {"send nobody@chat.example hello", "host: send nobody@chat.example -> 0 - not-stored " + cause3},
      {"sendpicture nobody@chat.example TEXT", "host: sendpicture nobody@chat.example -> 0 - " + cause3},
      {"sendfile bob@chat.example EMPTY", "host: sendfile bob@chat.example -> 0 - error 20 \\(empty file\\)"},
      {"sendfile bob@chat.example /nonexistent", "host: sendfile bob@chat.example -> 0 - error 23 \\(no such file\\)"},
      // Refused without a code from the module: a bare 0, or the host's own cause where it finds one.
      {"download nobody@chat.example 99", "host: download nobody@chat.example 99 -> 0 no such message"},
      {"download bob@chat.example abc",
       "host: download bob@chat.example abc -> 0 (no such message|error 5 \\(no such message or file\\))"},
      {"pause bob@chat.example 99", "host: pause bob@chat.example 99 -> 0"},
      // A value the command cannot take says so rather than going on with a default.
      {"await chat abc", R"(host: await chat -> bad time \(milliseconds, 0 or more\))"},
      {"await 2 -5", R"(host: await 2 -> bad time \(milliseconds, 0 or more\))"},
      // A text that is not UTF-8 is refused, not sent with its bytes replaced.
      {"send bob@chat.example caf\xe9 au lait",
       R"(host: send bob@chat.example -> 0 - bad text \(byte 4 is not UTF-8\))"},
      {"vcards bob@chat.example", "host: vcards -> 1"},
      {"leave", "host: leave -> 0 error 6 \\(no meeting running\\)"},
      // A question answers a word; a request nothing refuses answers 1.
      {"autosignin", "host: autosignin -> (yes|no)"},
      {"contact-query org bob@chat.example", "host: contact-query org bob@chat.example -> (yes|no)"},
      {"invitations withdraw 1", "host: invitations withdraw 1 -> 1"},
      {"leaveaction 1", "host: leaveaction 1 -> 1"},
  };
  std::string commands;
  for (const Expected& row : table) {
    std::string command = row.command;
    command = std::regex_replace(command, std::regex("EMPTY"), empty.path());
    command = std::regex_replace(command, std::regex("TEXT"), text.path());
    commands += command + "\n";
  }
  const HostRun run =
      host_test::RunSignedInChat("await msg hi 30000\n" + commands + "history bob@chat.example\n", kChat, data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const Expected& row : table) {
    const std::regex wanted(row.line);
    bool found = false;
    for (const std::string& line : lines) found = found || std::regex_match(line, wanted);
    EXPECT_TRUE(found) << row.command << ": no line " << row.line << "\n" << run.out;
  }
  // A success never names a cause, and a refusal names none it does not have.
  EXPECT_EQ(run.out.find("error 0"), std::string::npos) << run.out;
  // The refused text is nowhere, not even with its byte replaced.
  EXPECT_EQ(run.out.find("caf"), std::string::npos) << run.out;

  // The states history and send print are words of the table.
  std::set<std::string> words;
  for (const StateWord& state : StateWords()) words.insert(state.word);
  const std::regex listed(R"(host: message \d+ \S+ ".*" (\S+))");
  const std::regex sent(R"(host: send \S+ -> \d+ \S+ (.+))");
  // A word may be of two ("bad text") and have its cause after it.
  auto startsWithWord = [&](const std::string& rest) {
    for (const std::string& word : words) {
      if (rest.rfind(word, 0) == 0 && (rest.size() == word.size() || rest[word.size()] == ' ')) return true;
    }
    return false;
  };
  int states = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, listed) || std::regex_match(line, match, sent)) {
      ++states;
      EXPECT_TRUE(startsWithWord(match[1].str())) << line;
    }
  }
  EXPECT_GE(states, 4) << run.out;
}

}  // namespace host_results_test
