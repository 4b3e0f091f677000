#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;
using host_test::ScratchFile;
using host_test::ScratchFolder;

// The server's copy of file wf-abc, shared with ann, and its record in the stand-in's files folder.
void PutSharedFile(const ScratchFolder& files, const std::string& name) {
  std::ofstream(files.path() + "/wf-abc") << "data";
  std::ofstream(files.path() + "/wf-abc.json")
      << R"({"id": "wf-abc", "owner": "bob@chat.example", "name": ")" << name
      << R"(", "size": 4, "time": 1700000000000,)"
      << R"( "flags": 1, "shares": [{"session": "ann@chat.example", "time": 1700000000000}]})";
}

// The request id a host line starting with `head` names in quotes; empty without one. The user's other syncs
// (the sticker list's, at the chat login) take ids of the same counter, so a test reads the ids it is given.
std::string RequestIdAfter(const std::string& out, const std::string& head) {
  const size_t at = out.find("\n" + head);
  const size_t open = at == std::string::npos ? at : out.find('"', at + 1 + head.size());
  const size_t close = open == std::string::npos ? open : out.find('"', open + 1);
  return close == std::string::npos ? std::string() : out.substr(open + 1, close - open - 1);
}

// The host signed in to the stand-ins, with `files` as the web service's files folder.
HostRun RunWithFilesFolder(const std::string& commands, const ScratchFolder& files, const ScratchFolder& data) {
  ScratchFile signIn(host_test::kChatSignInScript);
  ScratchFile chat("{}");
  return RunHost(
      commands,
      "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "' --ws-files '" + files.path() + "'",
      data.path());
}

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
      "host: usage: files <chatId>|all|mine|shared|pictures [before-ms] [count] | list <chatId> [count] | search "
      "<text>";
  size_t found = 0;
  for (size_t at = run.out.find(usage); at != std::string::npos; at = run.out.find(usage, at + 1)) ++found;
  EXPECT_EQ(found, 4u) << run.out;
}

// Signed in with the stand-in's files folder: the server's file records answer the syncs, which are stored as
// the user's file-list entries and told by kind; a file the server does not have is answered 4304.
TEST(HostFilesTest, FileInfoSyncsAreAnsweredFromTheFilesFolderAndStored) {
  ScratchFolder data;
  ScratchFolder files;
  PutSharedFile(files, "../plan.txt");
  HostRun run = RunWithFilesFolder(
      "login ann@example.com pw\nawait signed-in 30000\nfile-info wf-abc\nfile-info wf-none\nawait msg never "
      "1500\nfiles all\n"
      "await msg never 2000\nfiles shared\nawait msg never 2000\nquit\n",
      files, data);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  const std::string known = RequestIdAfter(run.out, "host: file-info wf-abc -> 1 ");
  const std::string unknown = RequestIdAfter(run.out, "host: file-info wf-none -> 1 ");
  const std::string all = RequestIdAfter(run.out, "host: files all -> 1 sync 1 ");
  const std::string shared = RequestIdAfter(run.out, "host: files shared -> 1 sync 1 ");
  ASSERT_FALSE(known.empty() || unknown.empty() || all.empty() || shared.empty()) << run.out;
  EXPECT_EQ(
      MissingLines(run.out, {"ws file sync " + known + " kind 22 -> 1 files code 0", "msg.OnFileInfoRecord wf-abc",
                             "ws file sync " + unknown + " kind 22 -> 0 files code 4304",
                             "msg.OnFileInfoEventA " + all + " 0 1 wf-abc",
                             "host: file wf-abc type 100 size 4 \"plan.txt\" session ",
                             "msg.OnFileInfoEventD " + shared + " 0 1 wf-abc"}),
      "")
      << run.out;
}

// The server's file search and file-content query, answered by the stand-in from its files folder: the
// search finds the user's files by name (none: -1), the content query any owner's.
TEST(HostFilesTest, WebSearchAndContentQueryAreAnsweredFromTheFilesFolder) {
  ScratchFolder data;
  ScratchFolder files;
  PutSharedFile(files, "../Plan.txt");
  std::ofstream(files.path() + "/wf-other.json")
      << R"({"id": "wf-other", "owner": "bob@chat.example", "name": "plan-b.txt", "size": 7, "flags": 1})";
  HostRun run = RunWithFilesFolder(
      "login ann@example.com pw\nawait signed-in 30000\nawait msg never 1500\nweb-search plan\n"
      "await msg never 1500\nweb-search nothing\nawait msg never 1500\nfile-content plan-b\n"
      "await msg never 1500\nquit\n",
      files, data);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  const std::string found = RequestIdAfter(run.out, "host: web-search \"plan\" -> 1 ");
  const std::string none = RequestIdAfter(run.out, "host: web-search \"nothing\" -> 1 ");
  const std::string content = RequestIdAfter(run.out, "host: file-content \"plan-b\" -> 1 ");
  ASSERT_FALSE(found.empty() || none.empty() || content.empty()) << run.out;
  EXPECT_EQ(
      MissingLines(run.out, {"ws file search " + found + " -> 1 files", "msg.OnFileQueryResult " + found + " 0 1",
                             "msg.file wf-abc \"../Plan.txt\" shares 1", "msg.OnFileQueryResult " + none + " -1 0",
                             "msg.OnFileQueryResultEx " + content + " 0 1", "msg.file wf-other \"plan-b.txt\" size 7"}),
      "")
      << run.out;
}

}  // namespace

namespace {

// The web service's transfer of a URL to a local path: the stand-in serves a web file of its folder by its
// URL, and the host prints the start and the stand-in's completion.
TEST(HostFilesTest, WebShareHandsAUrlAndAPathToTheWebService) {
  ScratchFolder files, data, target;
  PutSharedFile(files, "plan.txt");
  const std::string path = target.path() + "/copy";
  HostRun run =
      RunWithFilesFolder("login ann@example.com pw\nawait signed-in 30000\nweb-share https://files.example/wf-abc " +
                             path + " register\nawait msg nothing 1000\nweb-share only-one\nquit\n",
                         files, data);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_NE(run.out.find("host: web-share -> 1 "), std::string::npos) << run.out;
  EXPECT_EQ(MissingLines(run.out, {"ws url download https://files.example/wf-abc -> " + path + " result 0",
                                   "host: usage: web-share <url> <path> [register]"}),
            "")
      << run.out;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "data");
}

}  // namespace
