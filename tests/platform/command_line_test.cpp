/*
 * Covers the parsing of a command line into program, switches and arguments, and the writing of it
 * back into text. Fixed tables pin the quoting rules; the round-trip tests then parse the written
 * text again and compare the results. That comparison is also run on thousands of random argument
 * vectors. The last test uses the process-wide instance, which Init creates and Reset clears.
 */
#include "hux/command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hux/string_convert.h"

namespace {

using Hux::CommandLine;

std::vector<std::u16string> Args(const CommandLine& cl) {
  std::vector<std::u16string> out;
  for (const auto& a : cl.GetArgs()) out.push_back(a.str());
  return out;
}

TEST(CommandLineTest, SplittingFollowsTheWindowsArgvRule) {
  struct Case {
    const char16_t* text;
    std::u16string program;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"prog a b", u"prog", {u"a", u"b"}},
      {u"  prog \t a   b  ", u"prog", {u"a", u"b"}},
      {u"\"C:\\Program Files\\Corvel.exe\" x", u"C:\\Program Files\\Corvel.exe", {u"x"}},
      {u"prog \"a b\" c", u"prog", {u"a b", u"c"}},
      {u"prog a\" \"b", u"prog", {u"a b"}},            // quotes inside a token
      {u"prog \"\"", u"prog", {u""}},                  // an empty argument
      {u"prog a\\\\b", u"prog", {u"a\\\\b"}},          // backslashes without a quote are plain
      {u"prog a\\\"b", u"prog", {u"a\"b"}},            // 2n+1 backslashes: literal quote
      {u"prog \"a\\\\\" b", u"prog", {u"a\\", u"b"}},  // 2n backslashes: n, then the quote closes
      {u"prog \"a\"\"b\"", u"prog", {u"a\"b"}},        // "" inside quotes
      {u"prog \"unterminated arg", u"prog", {u"unterminated arg"}},
      {u"\"C:\\dir\\\" x", u"C:\\dir\\", {u"x"}},    // the program takes no escapes
      {u"\"n\"\"a b\"\"\" x", u"n\"a b\"", {u"x"}},  // "" inside the quoted program
      {u"", u"", {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(Hux::Utf16ToUtf8(tc.text));
    CommandLine cl;
    cl.ParseFromString(tc.text);
    EXPECT_EQ(cl.GetProgram().str(), tc.program);
    EXPECT_EQ(Args(cl), tc.args);
  }
}

TEST(CommandLineTest, Switches) {
  CommandLine cl;
  cl.ParseFromString(
      u"Corvel.exe --action=join -CNO=123 --url=\"kelu://j?a=1&b=x y\" --background --pwd=AbC= "
      u"--name=\u00e9t\u00e9 file -- --notaswitch -x=1");
  EXPECT_EQ(cl.GetProgram().str(), u"Corvel.exe");
  EXPECT_EQ(cl.GetSwitchValueASCII("action").str(), "join");
  EXPECT_EQ(cl.GetSwitchValueASCII("cno").str(), "123");  // names without letter case
  EXPECT_EQ(cl.GetSwitchValueASCII("ACTION").str(), "join");
  EXPECT_EQ(cl.GetSwitchValueASCII("url").str(), "kelu://j?a=1&b=x y");
  EXPECT_EQ(cl.GetSwitchValueASCII("pwd").str(), "AbC=");  // values exact, split at the first '='
  EXPECT_TRUE(cl.HasSwitch("background"));
  EXPECT_TRUE(cl.GetSwitchValueASCII("background").IsEmpty());
  EXPECT_TRUE(cl.GetSwitchValueASCII("name").IsEmpty());  // not ASCII
  EXPECT_EQ(cl.GetSwitchValueNative("name").str(), u"\u00e9t\u00e9");
  // A bare -- ends the switches, so the --notaswitch and -x=1 after it stay arguments.
  EXPECT_FALSE(cl.HasSwitch("notaswitch"));
  EXPECT_FALSE(cl.HasSwitch("x"));
  EXPECT_FALSE(cl.HasSwitch("missing"));
  EXPECT_TRUE(cl.GetSwitchValueNative("missing").IsEmpty());
  EXPECT_EQ(Args(cl), (std::vector<std::u16string>{u"file", u"--notaswitch", u"-x=1"}));
}

TEST(CommandLineTest, TextWithoutProgramAndRepeatedSwitches) {
  CommandLine cl;
  cl.ParseFromString(u"--action=start --cid=abc --Action=join - --=x");
  // The first token is already a switch, so the program stays empty.
  EXPECT_TRUE(cl.GetProgram().IsEmpty());
  EXPECT_EQ(cl.GetSwitchValueASCII("action").str(), "join");  // the last one wins
  EXPECT_EQ(cl.GetSwitchValueASCII("cid").str(), "abc");
  // A lone dash and a switch without a name are kept as arguments.
  EXPECT_EQ(Args(cl), (std::vector<std::u16string>{u"-", u"--=x"}));
  cl.ParseFromString(u"prog --only");  // parsing again starts afresh
  EXPECT_FALSE(cl.HasSwitch("cid"));
  EXPECT_TRUE(cl.HasSwitch("only"));
}

// The rewritten text may quote differently from the input, so the check compares the parsed parts
// and not the strings.
void ExpectReadsBack(const CommandLine& first) {
  const Hux::CStringW text = first.GetCommandLineString();
  SCOPED_TRACE(Hux::Utf16ToUtf8(text.str()));
  CommandLine second;
  second.ParseFromString(text);
  EXPECT_EQ(second.GetProgram().str(), first.GetProgram().str());
  EXPECT_EQ(second.GetSwitches(), first.GetSwitches());
  EXPECT_EQ(Args(second), Args(first));
}

TEST(CommandLineTest, CommandLineStringParsesBackToTheSame) {
  // With no program, as in "" lone, the written text has to keep the first argument from being
  // read back as the program.
  const char16_t* texts[] = {
      u"\"/opt/kchat app/kchat-host\" --url=\"a b\" --q=\"say \\\"hi\\\"\" --dir=C:\\x\\ plain",
      u"prog --x=\"trailing\\\\\" -- -arg",
      u"--a=1 b",
      u"\"\" lone",
      u"--\"a b\"=1 x",       // a switch name with a blank
      u"--\"q\\\"x\"=1",      // a switch name with a quote
      u"\"-x\" a",            // a program that looks like a switch
      u"\"p q\"\"r\" --s",    // a program with a blank and a quote
      u"\"\"\"x --s",         // a program that starts with a quote
      u"\"\" --\"a b\" arg",  // no program, quoted first switch
      u"\"\" \"\" -- -",
      u"n\"a",  // a quote in a program without blanks
  };
  for (const char16_t* text : texts) {
    CommandLine first;
    first.ParseFromString(text);
    ExpectReadsBack(first);
  }
  CommandLine cl;
  cl.ParseFromString(u"prog --url=\"a b\" x");
  EXPECT_EQ(cl.GetCommandLineString().str(), u"prog --url=\"a b\" x");
  // Without its quotes -x would be read back as a switch and the program would be empty.
  cl.ParseFromString(u"\"-x\" a");
  EXPECT_EQ(cl.GetProgram().str(), u"-x");
  EXPECT_EQ(cl.GetCommandLineString().str(), u"\"-x\" a");
  const char* argv[] = {"n\"a b\"", "--s"};
  CommandLine quoted(2, argv);
  // The program holds a blank and quotes, so it is wrapped in quotes and each inner quote is
  // doubled: n"a b" becomes "n""a b""".
  EXPECT_EQ(quoted.GetCommandLineString().str(), u"\"n\"\"a b\"\"\" --s");
  ExpectReadsBack(quoted);
}

// Any program, switch and argument texts a host could be started with (argv) read back the same.
TEST(CommandLineTest, RandomArgvReadsBackFromItsString) {
  // Pieces that matter to quoting, plus é as its whole two-byte UTF-8 sequence, so that random
  // joining never splits it.
  static const char* const kPieces[] = {"a", "B", " ", "\t", "\"", "\\", "-", "--", "=", "\xC3\xA9", "x y"};
  // A fixed seed gives the same rounds on each run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  auto text = [&rng](size_t max) {
    std::string s;
    // Joins 0 to max pieces, so empty texts occur too.
    for (size_t n = rng() % (max + 1); n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> argv;
    argv.push_back(text(4));
    for (size_t n = rng() % 5; n > 0; --n) argv.push_back((rng() % 2 ? "--" : "") + text(5));
    // The pointers are taken once argv has stopped growing, since a reallocation would leave them
    // dangling.
    std::vector<const char*> pointers;
    for (const std::string& a : argv) pointers.push_back(a.c_str());
    CommandLine first(static_cast<int>(pointers.size()), pointers.data());
    ExpectReadsBack(first);
    // EXPECT failures in the helper do not stop the loop by themselves; without this, one bug
    // could be reported for round after round.
    if (HasFailure()) return;
  }
}

TEST(CommandLineTest, ProcessLineIsNullUntilTheHostSetsIt) {
  // The instance is process-wide, so it is cleared here against earlier use and again at the end
  // for later tests.
  CommandLine::Reset();
  EXPECT_EQ(CommandLine::ForCurrentProcess(), nullptr);
  const char* argv[] = {"/usr/bin/kchat-host", "--action=join", "--data=/tmp/d\xc3\xa9", "arg"};
  CommandLine::Init(4, argv);
  ASSERT_NE(CommandLine::ForCurrentProcess(), nullptr);
  EXPECT_EQ(CommandLine::ForCurrentProcess()->GetProgram().str(), u"/usr/bin/kchat-host");
  EXPECT_EQ(CommandLine::ForCurrentProcess()->GetSwitchValueASCII("action").str(), "join");
  EXPECT_EQ(CommandLine::ForCurrentProcess()->GetSwitchValueNative("data").str(), u"/tmp/d\u00e9");
  EXPECT_EQ(Args(*CommandLine::ForCurrentProcess()), (std::vector<std::u16string>{u"arg"}));
  CommandLine::Reset();
}

}  // namespace
