#include <gtest/gtest.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::RunHost;

// The files commands reach the file content manager; before a sign-in it has no database and no index.
TEST(HostFilesTest, FilesCommandsAnswerWithoutAnAccount) {
  HostRun run = RunHost("files list alice@x 5\nfiles all\nfiles search report\nfiles list\nfiles all -3\nquit\n");
  EXPECT_TRUE(HasLine(run.out, "host: files list alice@x -> 0 sync 0 \"\" 0")) << run.out;
  // The all-files sync is started (no messenger sink takes it yet).
  EXPECT_TRUE(HasLine(run.out, "host: files all -> 0 sync 1 \"\" 0")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: files search \"report\" -> 0 0")) << run.out;
  const std::string usage = "host: usage: files list <chatId> [count] | files all [count] | files search <text>";
  size_t found = 0;
  for (size_t at = run.out.find(usage); at != std::string::npos; at = run.out.find(usage, at + 1)) ++found;
  EXPECT_EQ(found, 2u) << run.out;
}

}  // namespace
