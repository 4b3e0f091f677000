/*
 * Checks that a log call becomes one formatted line, either in an owner-only file that rotates at
 * a size cap or in a capture buffer that is emptied when taken.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hux/data_dir.h"
#include "hux/log.h"
#include "scoped_data_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LogTest, WritesOneLinePerCallIntoThePrivateLogFolderAndRotates) {
  hux_test::ScopedDataDir data;
  Hux::SetLogFileCap(200);
  // The newline inside the second argument must come out as a space, or one call would fill two
  // lines.
  Hux::LogError("msgdb", "cannot open %s: %s", "account-1", "file is not a database\nsecond");
  const std::string path = Hux::GetLogFilePath();
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("error [msgdb] cannot open account-1: file is not a database second\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The five messages alone add 5 * 37 = 185 bytes to a first line of at least 67, which passes
  // the cap of 200 and forces a rotation.
  for (int i = 0; i < 5; ++i) Hux::LogWarning("ipc", "line %d of a log that outgrows its cap", i);
  EXPECT_TRUE(std::filesystem::exists(path + ".1"));
  EXPECT_LE(std::filesystem::file_size(path), 200u);
  // The cap is not tied to the data folder, so it is raised to 1048576 bytes for the tests that
  // follow.
  Hux::SetLogFileCap(1u << 20);
}

TEST(LogTest, CaptureForTests) {
  hux_test::ScopedDataDir data;
  Hux::SetLogCapture(true);
  Hux::LogInfo("host", "started");
  EXPECT_NE(Hux::TakeCapturedLog().find("info [host] started"), std::string::npos);
  EXPECT_EQ(Hux::TakeCapturedLog(), "");
  Hux::SetLogCapture(false);
}

}  // namespace
