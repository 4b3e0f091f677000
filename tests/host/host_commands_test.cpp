// The host's commands come from one table: each spelling of each command answers its usage when its
// arguments are missing, and docs/host.md lists exactly the table's commands and every result code a command
// can print, with the cause the host prints beside it, and every state word it prints with its meaning.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_run.h"
#include "tools/kchat-host/command_usage.h"
#include "tools/kchat-host/result_text.h"

namespace host_commands_test {

// What `kchat-host --commands` prints: the table as docs/host.md lists it.
std::string CommandList() {
  std::string out;
  FILE* pipe = popen(("'" + host_test::BinDir() + "/kchat-host' --commands </dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

struct Listed {
  std::vector<std::string> names;
  std::string args;
};

// "- `mute|mentions|all <jid>`: ..." -> {mute, mentions, all}, "<jid>".
std::vector<Listed> ParseList(const std::string& list) {
  std::vector<Listed> commands;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("- `", 0) != 0) continue;
    const std::string form = line.substr(3, line.find('`', 3) - 3);
    const size_t space = form.find(' ');
    Listed listed;
    listed.args = space == std::string::npos ? "" : form.substr(space + 1);
    std::istringstream names(form.substr(0, space));
    for (std::string name; std::getline(names, name, '|');) listed.names.push_back(name);
    commands.push_back(listed);
  }
  return commands;
}

TEST(HostCommandsTest, EverySpellingAnswersItsUsageWithoutItsArguments) {
  const std::vector<Listed> commands = ParseList(CommandList());
  ASSERT_GT(commands.size(), 100u);
  std::string input;
  std::vector<std::string> usages;
  std::set<std::string> seen;
  for (const Listed& command : commands) {
    // A spelling listed twice would answer for only one of its rows.
    for (const std::string& name : command.names) EXPECT_TRUE(seen.insert(name).second) << name;
    if (RequiredArguments(command.args) == 0) continue;
    for (const std::string& name : command.names) {
      input += name + "\n";
      usages.push_back("host: usage: " + name + " " + command.args);
    }
  }
  ASSERT_GT(usages.size(), 80u);
  const host_test::HostRun run = host_test::RunHost(input + "quit\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(host_test::MissingLines(run.out, usages), "") << run.out;
  EXPECT_EQ(run.out.find("unknown command"), std::string::npos) << run.out;
}

// Every spelling of a command runs that command once it is given its arguments: each answers its own line, not
// its usage (here, without an account, what it needs is not there yet).
TEST(HostCommandsTest, EverySpellingGivenItsArgumentsRunsTheCommand) {
  std::string input;
  std::vector<std::string> spellings;
  for (const Listed& command : ParseList(CommandList())) {
    if (command.names.size() < 2) continue;
    // The jid each takes; a row of other arguments needs its own here.
    ASSERT_EQ(command.args, "<jid>") << command.names[0];
    for (const std::string& name : command.names) {
      input += name + " bob@chat.example\n";
      spellings.push_back(name);
    }
  }
  ASSERT_GE(spellings.size(), 7u);
  const host_test::HostRun run = host_test::RunHost(input + "quit\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const std::string& name : spellings) {
    EXPECT_NE(("\n" + run.out).find("\nhost: " + name + " "), std::string::npos) << name << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("host: usage: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("unknown command"), std::string::npos) << run.out;
}

// A mistyped word is echoed as it can be shown: a terminal's escape sequence and bytes that are not UTF-8 print
// as their codes, so the echo neither drives the terminal nor breaks a reader of the output.
TEST(HostCommandsTest, AnUnknownWordIsEchoedEscaped) {
  const host_test::HostRun run = host_test::RunHost(
      "\x1b[2J\x1b]0;owned\x07wipe\n\xff\xfeq\xc3\n"
      "st\xe2\x80\xae"
      "ate\nquit\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* echo :
       {R"(host: unknown command \x1b[2J\x1b]0;owned\x07wipe; closest: )",
        R"(host: unknown command \xff\xfeq\xc3; closest: )", R"(host: unknown command st\u202eate; closest: )"}) {
    EXPECT_NE(run.out.find(echo), std::string::npos) << echo << "\n" << run.out;
  }
  for (const char raw : {'\x1b', '\x07', '\xff', '\xfe'}) EXPECT_EQ(run.out.find(raw), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\xe2\x80\xae"), std::string::npos) << run.out;
}

std::string HostDocs() {
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  std::ifstream file(std::string(source ? source : ".") + "/docs/host.md");
  return std::string{std::istreambuf_iterator<char>(file), {}};
}

TEST(HostCommandsTest, DocsListExactlyTheTableCommands) {
  const std::string docs = HostDocs();
  const std::string heading = "\n## Commands\n";
  const size_t section = docs.find(heading);
  ASSERT_NE(section, std::string::npos) << "docs/host.md has no \"## Commands\" section";
  const size_t end = docs.find("\n## ", section + heading.size());
  std::istringstream body(docs.substr(section + heading.size(), end - section - heading.size()));
  std::string listed;
  for (std::string line; std::getline(body, line);) {
    if (line.rfind("- `", 0) == 0) listed += line + "\n";
  }
  // On a difference, the expected list is printed whole, ready to paste.
  EXPECT_EQ(listed, CommandList());
}

// The rows of the docs' table whose header line is `header`, up to its end; empty without one.
std::string DocsTable(const std::string& docs, const std::string& header) {
  const size_t at = docs.find("\n" + header + "\n");
  if (at == std::string::npos) return std::string();
  std::istringstream lines(docs.substr(at + header.size() + 2));
  std::string rows, line;
  std::getline(lines, line);  // the |---| line
  while (std::getline(lines, line) && line.rfind("| ", 0) == 0) rows += line + "\n";
  return rows;
}

// The docs' tables are the lists the host prints from, row for row (on a difference the expected table is
// printed whole, ready to paste).
TEST(HostCommandsTest, DocsTablesAreTheCodesAndStateWordsTheHostPrints) {
  const std::string docs = HostDocs();
  std::string codes;
  for (const ResultCode& code : ResultCodes()) {
    codes += "| " + std::string(CodeFamilyName(code.family)) + " | " + std::to_string(code.code) + " | " + code.cause +
             " |\n";
  }
  EXPECT_EQ(DocsTable(docs, "| Family | Code | Cause |"), codes);
  std::string words;
  for (const StateWord& state : StateWords()) {
    words += "| `" + std::string(state.word) + "` | " + state.printedBy + " | " + state.meaning + " |\n";
  }
  EXPECT_EQ(DocsTable(docs, "| Word | Printed by | Meaning |"), words);
}

// A word a line prints after "->" goes through Word(), which only takes the list's words (the build fails on
// another), so that the docs' table made from the list explains it. The host's sources are read for a word
// written after "->" as plain text instead; a field name whose value follows ("-> state ") is no word.
TEST(HostCommandsTest, WordsPrintedAfterTheArrowComeFromTheList) {
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  const std::filesystem::path folder = std::filesystem::path(source ? source : ".") / "tools" / "kchat-host";
  const std::regex inText(R"rx("[^"\n]*-> ([a-z(][^"\n]*)")rx");
  const std::regex afterText(R"rx(-> "\s*<<\s*(\([^;]*?\?\s*)?"[a-z])rx");
  const std::regex fieldName("[a-z-]+ ");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".cpp") continue;
    ++files;
    std::ifstream in(entry.path());
    const std::string code{std::istreambuf_iterator<char>(in), {}};
    for (std::sregex_iterator m(code.begin(), code.end(), inText), end; m != end; ++m) {
      EXPECT_TRUE(std::regex_match((*m)[1].str(), fieldName)) << entry.path().filename() << ": " << m->str();
    }
    std::smatch after;
    EXPECT_FALSE(std::regex_search(code, after, afterText)) << entry.path().filename() << ": " << after.str();
  }
  EXPECT_GT(files, 20) << folder;
}

}  // namespace host_commands_test
