// What the host answers for a line no command took: the usage of a known name, kept as the table gives it, or
// the closest names of an unknown word, which a prefix brings close and a long word does not make slow.

#include "tools/kchat-host/command_usage.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace command_usage_test {

TEST(CommandUsageTest, KnownNamesAnswerTheirFirstUsageWhole) {
  const CommandUsage usage({{"history", "history <jid> [count (1..200)] [before <local id>]"},
                            {"join", "join <meeting number>"},
                            {"join", "join <number>"},
                            {"mute", "mute <jid>"}});
  EXPECT_EQ(usage.size(), 3u);
  struct Case {
    const char* name;
    const char* line;
  };
  for (const Case& c : {
           // A parenthesis inside [ ] is part of the usage.
           Case{"history", "host: usage: history <jid> [count (1..200)] [before <local id>]"},
           // A later entry of the same name does not replace the first.
           Case{"join", "host: usage: join <meeting number>"},
           Case{"mute", "host: usage: mute <jid>"},
       }) {
    EXPECT_EQ(usage.LineFor(c.name), c.line) << c.name;
  }
}

TEST(CommandUsageTest, APrefixCountsAsOneEdit) {
  const CommandUsage usage({{"sessions", "sessions"},
                            {"session-order", "session-order <id>..."},
                            {"send", "send <jid> <text>"},
                            {"start", "start"}});
  // "send" is two edits from "sess", the two it begins are one.
  EXPECT_EQ(usage.LineFor("sess"),
            "host: unknown command sess; closest: session-order, sessions, send (--help lists every command)");
}

// The unknown word is echoed as the host shows outside text: a carriage return or an escape sequence in it
// neither moves the terminal's cursor nor starts a line of its own.
TEST(CommandUsageTest, AnUnknownWordIsEchoedEscaped) {
  const CommandUsage usage({{"sessions", "sessions"}, {"send", "send <jid> <text>"}});
  EXPECT_EQ(usage.LineFor("se\rhost: usage: x"),
            "host: unknown command se\\rhost: usage: x; closest: send, sessions (--help lists every command)");
  EXPECT_EQ(usage.LineFor("\x1b[2Jsess"),
            "host: unknown command \\x1b[2Jsess; closest: send, sessions (--help lists every command)");
}

TEST(CommandUsageTest, ALongUnknownWordCostsWhatAShortOneDoesAndIsShownCut) {
  std::vector<std::pair<std::string, std::string>> names;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "command-name-" + std::to_string(i) + "-of-the-table";
    names.emplace_back(name, name);
  }
  const CommandUsage usage(names);
  auto cpuMs = [&usage](const std::string& word, std::string* line) {
    const std::clock_t start = std::clock();
    *line = usage.LineFor(word);
    return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };
  std::string line;
  const double shortMs = cpuMs("qqqqqqqq", &line);
  const std::string word(70000, 'q');
  // Compared whole, the long word costs thousands of times the short one: hundreds of milliseconds unsanitized.
  EXPECT_LT(cpuMs(word, &line), 20 * shortMs + 50.0);
  EXPECT_EQ(line.rfind("host: unknown command " + std::string(64, 'q') + "...; closest: ", 0), 0u) << line;
  EXPECT_LT(line.size(), 300u);
}

TEST(CommandUsageTest, RequiredArgumentsAreTheWordsOutsideBrackets) {
  struct Case {
    const char* args;
    size_t required;
  };
  for (const Case& c : {
           Case{"", 0},
           Case{"<jid>", 1},
           Case{"<topic> <YYYY-MM-DDTHH:MM> <minutes>", 3},
           Case{"<dial string> [<call type 1-3> [<option 0-2>]]", 1},
           Case{"[force] <jid>...", 1},
           Case{"[mark|unmark <jid> <message id>]", 0},
           Case{"device|user <code>|auto", 1},
           Case{"<HH:MM> <HH:MM>|off", 1},
           Case{"0 <a> <b> | 1 <a> <b> <c> <d> <e> <f> | 2 <a> <b>", 1},
       }) {
    EXPECT_EQ(RequiredArguments(c.args), c.required) << c.args;
  }
}

}  // namespace command_usage_test
