// A file that cannot be sent and a download that cannot be written each name their own cause: a missing
// file, a folder, an unreadable file, an empty file; a folder that does not exist or cannot be written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace host_file_errors_test {

using host_test::HostRun;
using host_test::ScratchFile;
using host_test::ScratchFolder;

// Bob answers a message that reached him, so a run can wait until the file's message went out whole.
HostRun RunWithFiles(const std::string& commands, const ScratchFolder& files, const ScratchFolder& data) {
  return host_test::RunSignedInChat(commands,
                                    R"({"outbound": [{"to": "bob@chat.example", "reply": "got it", "after_ms": 50}]})",
                                    data.path(), "", "--ws-files '" + files.path() + "'");
}

TEST(HostFileErrorsTest, EachCauseHasItsOwnCodeAndWords) {
  ScratchFolder data;
  ScratchFolder files;
  ScratchFile empty("");
  ScratchFile report("data");
  HostRun run = RunWithFiles("sendfile bob@chat.example /nonexistent-kchat/report.pdf\n"
                             "sendfile bob@chat.example " + files.path() + "\n"
                             // Write-only, for root as well.
                             "sendfile bob@chat.example /proc/sys/vm/drop_caches\n"
                             "sendfile bob@chat.example " + empty.path() + "\n"
                             "sendfile bob@chat.example " + report.path() + "\nawait msg got it 30000\n",
                             files, data);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  const std::string refused = "host: sendfile bob@chat.example -> 0 - ";
  EXPECT_EQ(host_test::MissingLines(run.out, {refused + "error 23 (no such file)",
                                              refused + "error 24 (a folder, not a file)",
                                              refused + "error 25 (the file cannot be read)",
                                              refused + "error 20 (empty file)"}),
            "")
      << run.out;
  const std::string head = "\nhost: sendfile bob@chat.example -> 1 ";
  const size_t at = run.out.find(head);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string localId = run.out.substr(at + head.size(), run.out.find('\n', at + 1) - at - head.size());

  // The sent file's message downloads into a folder that is missing, then one that cannot be written (also by
  // root), then one that can.
  run = RunWithFiles("download bob@chat.example " + localId + " /nonexistent-kchat/x/saved.txt\n"
                     "download bob@chat.example " + localId + " /proc/saved.txt\n"
                     "download bob@chat.example " + localId + " " + files.path() + "/saved.txt\n",
                     files, data);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(host_test::MissingLines(
                run.out, {"host: download bob@chat.example " + localId + " -> 0 error 26 (no such folder)",
                          "host: download bob@chat.example " + localId + " -> 0 error 27 (cannot write in the folder)",
                          "host: download bob@chat.example " + localId + " -> 1"}),
            "")
      << run.out;
}

}  // namespace host_file_errors_test
