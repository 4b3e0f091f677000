#include <gtest/gtest.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;

// The files commands reach the file content manager; before a sign-in it has no database and no index,
// and each scope starts its own kind of sync (none for a one-to-one chat).
TEST(HostFilesTest, FilesCommandsAnswerWithoutAnAccount) {
  HostRun run = RunHost(
      "files list alice@x 5\nfiles all\nfiles search report\nfiles list\nfiles all -3\nfiles alice@x 1000 3\n"
      "files g@conference.x\nfiles mine\nfiles shared 5000\nfiles pictures\nfile-search report\nfiles mine x\n"
      "files all 1 0\nquit\n");
  EXPECT_EQ(
      MissingLines(run.out, {"host: files list alice@x -> 0 sync 0 \"\" 0",
                             // The all-files sync is started (no messenger sink takes it yet).
                             "host: files all -> 0 sync 1 \"\" 0", "host: files search \"report\" -> 0 0",
                             "host: files alice@x -> 0 sync 0 \"\" 0", "host: files g@conference.x -> 0 sync 1 \"\" 0",
                             "host: files mine -> 0 sync 1 \"\" 0", "host: files shared -> 0 sync 1 \"\" 0",
                             "host: files pictures -> 0 sync 1 \"\" 0", "host: file-search \"report\" -> 0 0"}),
      "")
      << run.out;
  const std::string usage =
      "host: usage: files <chatId>|all|mine|shared|pictures [before-ms] [count] | files list <chatId> [count] | "
      "files search <text> | file-search <text>";
  size_t found = 0;
  for (size_t at = run.out.find(usage); at != std::string::npos; at = run.out.find(usage, at + 1)) ++found;
  EXPECT_EQ(found, 4u) << run.out;
}

}  // namespace
