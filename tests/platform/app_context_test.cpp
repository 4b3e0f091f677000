/*
 * Checks a settings store kept in an ini-style file, and the hook through which a host installs a
 * default store. The file tests write through one context, destroy it and open another on the same
 * path, so what they read back has been through the disk. They cover skipped rewrites, escaping,
 * nested update brackets, hand-edited files, paths that cannot be opened and random input compared
 * with a map. The last test uses an in-memory context instead, and has to uninstall it before it
 * goes out of scope.
 */
#include "hux/app_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "hux/file.h"
#include "memory_app_context.h"
#include "scoped_data_dir.h"

namespace {

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string, so a search in the result then simply fails.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class IniAppContextTest : public ::testing::Test {
 protected:
  // Every call makes a context on the same path, and the test passes it to DestroyAppContext when
  // done.
  Hux::IQVXAppContext* Open() { return Hux::CreateAppContext(Hux::CFileName::FromNative(file_).c_str(), 0, 0); }
  hux_test::ScopedDataDir dir_;
  std::string file_ = dir_.File("conf.ini");
};

// Writing a value the file already holds leaves the file alone (a start sets one every time); another value, or
// the same value under another key, is written.
TEST_F(IniAppContextTest, AValueAlreadyHeldIsNotWrittenAgain) {
  // The inode number tells whether the file was replaced: a write that goes through puts a new
  // file in place, while a skipped one leaves the number as it was. 0 stands for a missing file,
  // which the assertion after the first write rules out.
  auto inode = [this] {
    struct stat st {};
    return ::stat(file_.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  Hux::IQVXAppContext* ctx = Open();
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(ctx->WriteString(u"fake.version", u"", u"CorvelChat"));
  const auto written = inode();
  ASSERT_NE(written, 0u);
  Hux::DestroyAppContext(ctx);
  // A new context has no memory of the earlier write, so it can only know the value is already
  // held from what it read in the file.
  ctx = Open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->WriteString(u"fake.version", u"", u"CorvelChat"));
  Hux::DestroyAppContext(ctx);
  EXPECT_EQ(inode(), written);
  ctx = Open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->WriteString(u"other", u"", u"CorvelChat"));
  EXPECT_NE(inode(), written);
  const auto second = inode();
  EXPECT_TRUE(ctx->WriteString(u"other", u"1", u"CorvelChat"));
  EXPECT_NE(inode(), second);
  Hux::DestroyAppContext(ctx);
  Hux::CStringW v;
  ctx = Open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->ReadString(u"other", v, u"CorvelChat"));
  EXPECT_EQ(v, Hux::CStringW(u"1"));
  Hux::DestroyAppContext(ctx);
}

TEST_F(IniAppContextTest, AwkwardKeysAndValuesRoundTripWithoutAddingEntries) {
  // Line breaks, brackets, equals signs, comment marks, backslashes and outer blanks would each
  // change the meaning of a line if written raw. The empty key and the empty value are also legal
  // and must come back as such.
  struct Case {
    Hux::CStringW section, key, value;
  } cases[] = {
      {u"Avatar Cache Index", u"https://img.example.com/a?x=1&y=[2]", u"1700000000"},
      {u"CorvelChat", u"key\nwith=line[break]\r\n[Injected]\nevil=1", u"value\n[Injected2]\nx=y"},
      {u"CorvelChat", u" ;comment-like ", u" padded value\t"},
      {u"CorvelChat", u"#hash", u"C:\\path\\new\\"},
      {u"Sec]tion\n[x", u"=", u""},
      {u"CorvelChat", u"", u"\u00e9\U0001F600"},
  };
  Hux::IQVXAppContext* ctx = Open();
  ASSERT_NE(ctx, nullptr);
  for (const auto& c : cases) EXPECT_TRUE(ctx->WriteString(c.key.c_str(), c.value.c_str(), c.section.c_str()));
  Hux::DestroyAppContext(ctx);

  ctx = Open();
  ASSERT_NE(ctx, nullptr);
  for (const auto& c : cases) {
    Hux::CStringW v;
    EXPECT_TRUE(ctx->ReadString(c.key.c_str(), v, c.section.c_str())) << Hux::CFileName::ToNative(c.key);
    EXPECT_EQ(v, c.value) << Hux::CFileName::ToNative(c.key);
  }
  // Had the line breaks in the second case gone out raw, these sections and keys would now exist
  // as real entries.
  Hux::CStringW v;
  EXPECT_FALSE(ctx->ReadString(u"evil", v, u"Injected"));
  EXPECT_FALSE(ctx->ReadString(u"x", v, u"Injected2"));
  Hux::DestroyAppContext(ctx);
  // One header per section written, nothing more.
  std::string text = ReadAll(file_);
  size_t headers = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) headers += !line.empty() && line[0] == '[';
  // Four of the six cases share one section, which leaves three distinct names. A raw line break
  // followed by a bracket would push the count higher.
  EXPECT_EQ(headers, 3u) << text;
}

TEST_F(IniAppContextTest, WritesWaitForTheOutermostEndUpdate) {
  Hux::IQVXAppContext* ctx = Open();
  ASSERT_NE(ctx, nullptr);
  ctx->BeginUpdate();
  ctx->BeginUpdate();
  ctx->WriteString(u"confid", u"abc", u"CorvelVideo");
  ctx->WriteInt64(u"conf.option", 6, u"CorvelVideo");
  // Closes the inner bracket only: the depth goes from 2 to 1, so the call succeeds but no file
  // appears. The next call takes it to 0 and both values go out.
  EXPECT_TRUE(ctx->EndUpdate());
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(ctx->EndUpdate());
  EXPECT_NE(ReadAll(file_).find("conf.option=6"), std::string::npos);
  // Outside a bracket each write goes out at once.
  ctx->WriteString(u"pwd", u"p", u"CorvelVideo");
  EXPECT_NE(ReadAll(file_).find("pwd=p"), std::string::npos);
  Hux::DestroyAppContext(ctx);

  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // Settings may hold private values such as the password above, so only the owner gets read and
  // write access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(IniAppContextTest, HandWrittenFileIsReadAndItsCommentsKept) {
  // The text mixes a byte order mark, CRLF endings, blanks around a key and its value, a
  // non-numeric number and a line without an equals sign.
  std::ofstream(file_) << "\xEF\xBB\xBF; room device\r\n[CorvelVideo]\r\n  confno = 123 \r\nstype=100\r\n"
                          "conf.option=oops\r\nbroken line\r\n[other]\r\nk=v\r\n";
  Hux::IQVXAppContext* ctx = Open();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->GetString(u"confno", u"corvelvideo", u"none"), u"123");
  EXPECT_EQ(ctx->GetString(u"CONFNO", u"CorvelVideo", u"none"), u"123");
  EXPECT_EQ(ctx->GetString(u"uid", u"CorvelVideo", u"none"), u"none");
  int64_t option = 0;
  // The key exists, but "oops" is no number, so the read reports failure. The write after it
  // replaces the value and must leave the unrelated lines in place.
  EXPECT_FALSE(ctx->ReadInt64(u"conf.option", option, u"CorvelVideo"));
  EXPECT_TRUE(ctx->WriteInt64(u"conf.option", 6, u"CorvelVideo"));
  Hux::DestroyAppContext(ctx);
  std::string text = ReadAll(file_);
  EXPECT_NE(text.find("; room device"), std::string::npos);
  EXPECT_NE(text.find("broken line"), std::string::npos);
  EXPECT_NE(text.find("conf.option=6"), std::string::npos);
  EXPECT_NE(text.find("k=v"), std::string::npos);
}

TEST_F(IniAppContextTest, OpeningFailsOnlyWhereNoFileCanBe) {
  EXPECT_EQ(Hux::CreateAppContext(u"", 0, 0), nullptr);
  EXPECT_EQ(Hux::CreateAppContext(nullptr, 0, 0), nullptr);
  // The path names an existing folder, which cannot be opened as a settings file; the next one
  // lies in a folder that does not exist.
  EXPECT_EQ(Hux::CreateAppContext(dir_.wpath().c_str(), 0, 0), nullptr);
  EXPECT_EQ(Hux::CreateAppContext((dir_.wpath() + u"/no/such/folder.ini").c_str(), 0, 0), nullptr);
  Hux::IQVXAppContext* ctx = Open();  // missing file in an existing folder
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->FlushAndClose());
  EXPECT_FALSE(std::filesystem::exists(file_));  // nothing written, nothing made
  Hux::DestroyAppContext(ctx);
}

// Random texts over an alphabet of the characters the file format treats specially, checked
// against a plain map across reopen cycles; then random bytes as a file must not break reading.
TEST_F(IniAppContextTest, MatchesAMapAcrossReopeningAndSurvivesGarbage) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::u16string letters[] = {
      u"a", u"B",      u" ",         u"=", u"[", u"]", u";", u"#", u"\\", u"\n", u"\r", u"\t", std::u16string(1, u'\0'),
      u"s", u"\u00e9", u"\U0001F600"};
  auto randomText = [&](size_t maxLen) {
    std::u16string t;
    // Lengths run from 0 to maxLen pieces, so empty sections, keys and values turn up too.
    size_t n = rng() % (maxLen + 1);
    for (size_t i = 0; i < n; ++i) t += letters[rng() % std::size(letters)];
    return Hux::CStringW(t);
  };
  // Keys and sections match without regard to ASCII case, so the model folds them too.
  auto fold = [](Hux::CStringW t) {
    t.MakeLower();
    return t.str();
  };
  // Lives across all five rounds, so entries from the first round must still be readable after the
  // later rewrites of the file.
  std::map<std::u16string, std::map<std::u16string, Hux::CStringW>> model;
  for (int round = 0; round < 5; ++round) {
    Hux::IQVXAppContext* ctx = Open();
    ASSERT_NE(ctx, nullptr);
    ctx->BeginUpdate();
    for (int i = 0; i < 40; ++i) {
      Hux::CStringW section = randomText(4), key = randomText(6), value = randomText(10);
      ASSERT_TRUE(ctx->WriteString(key.c_str(), value.c_str(), section.c_str()));
      // Texts are handled up to an embedded NUL, as the pointers they are passed as.
      model[fold(Hux::CStringW(section.c_str()))][fold(Hux::CStringW(key.c_str()))] = Hux::CStringW(value.c_str());
    }
    ctx->EndUpdate();
    Hux::DestroyAppContext(ctx);
    ctx = Open();
    ASSERT_NE(ctx, nullptr);
    // The lookups use the folded names: an entry written under "aB" is asked for as "ab", which
    // also checks that case is ignored.
    for (const auto& [section, keys] : model) {
      for (const auto& [key, value] : keys) {
        Hux::CStringW read;
        ASSERT_TRUE(ctx->ReadString(key.c_str(), read, section.c_str())) << ReadAll(file_);
        EXPECT_EQ(read, value);
      }
    }
    Hux::DestroyAppContext(ctx);
  }
  for (int i = 0; i < 50; ++i) {
    std::string garbage(rng() % 200, '\0');
    for (auto& c : garbage) c = "[]=\\;#\n\r ax\xC3\xA9\xFF"[rng() % 13];
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << garbage;
    Hux::IQVXAppContext* ctx = Open();
    ASSERT_NE(ctx, nullptr);
    Hux::CStringW v;
    // The result is ignored because the random bytes may or may not hold such an entry; the call
    // only has to return. The write that follows must then win over whatever was there.
    ctx->ReadString(u"a", v, u"x");
    EXPECT_TRUE(ctx->WriteString(u"a", u"b", u"x"));
    Hux::DestroyAppContext(ctx);
    ctx = Open();
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->ReadString(u"a", v, u"x"));
    EXPECT_EQ(v, u"b");
    Hux::DestroyAppContext(ctx);
  }
}

TEST(AppContextInjectionTest, DefaultContextIsNeverDestroyedByCallers) {
  EXPECT_EQ(Hux::GetAppContext(), nullptr);
  hux_test::MemoryAppContext ctx;
  Hux::HostInstallAppContext(&ctx);
  EXPECT_EQ(Hux::GetAppContext(), &ctx);
  Hux::DestroyAppContext(&ctx);  // must not delete a stack object
  // The context must still work after the destroy call above, and the counters show that both
  // bracket calls reached it.
  ctx.BeginUpdate();
  ctx.WriteString(u"fake.version", u"", u"CorvelChat");
  ctx.EndUpdate();
  EXPECT_EQ(ctx.beginCount, 1);
  EXPECT_EQ(ctx.endCount, 1);
  EXPECT_TRUE(ctx.Has(u"CorvelChat", u"fake.version"));
  // The context is a local, so the installed pointer has to be cleared before the test returns or
  // later callers would get a dangling one.
  Hux::HostInstallAppContext(nullptr);
}

}  // namespace
