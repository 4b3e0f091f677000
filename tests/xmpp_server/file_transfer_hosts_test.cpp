// Two host programs over a real prosody sharing the web-service stand-in's files folder: a 5 MB file sent
// by alice goes up in chunks with progress and turns "sent"; bob downloads it, pausing and resuming once
// on the way, and gets the same bytes.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

// The sign-in script with the stand-in's file pace: six chunks, 300 ms apart.
std::string PacedSignIn(const std::string& user) {
  std::string script = ChatSignInScript(user);
  script.pop_back();
  return script + R"(, "files": {"steps": 6, "every_ms": 300}})";
}

std::string Sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (unsigned char c : digest) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex + " " + std::to_string(bytes.size());
}

// The word after `head` on a line that starts with it.
std::string WordAfter(const std::string& line, const std::string& head) {
  if (line.rfind(head, 0) != 0) return {};
  const size_t end = line.find(' ', head.size());
  return line.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
}

// The percentages of the host's progress lines for the message, in output order.
std::vector<int> ProgressOf(LiveHost& host, const std::string& session, const std::string& localId) {
  std::vector<int> percents;
  const std::string head = "host: transfer " + session + " " + localId + " ";
  std::string out = host.Output();
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    percents.push_back(std::atoi(out.c_str() + at + head.size()));
  }
  return percents;
}

// Random bytes of the given size at the path.
void WriteRandomFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
}

class FileTransferHostsTest : public SignedInHostsFixture {
 protected:
  // Alice and bob signed in over one shared files folder; alice may send once bob is in her roster.
  bool StartBoth() {
    alice = ChatServerFixture::SignedIn("alice", aliceDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
    bob = ChatServerFixture::SignedIn("bob", bobDir.path(), bobSignIn.path(), {"--ws-files", files.path()});
    return alice->WaitForLine("host: await chat -> reached", 0, seconds(40)) &&
           bob->WaitForLine("host: await chat -> reached", 0, seconds(40)) &&
           alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0) && bob->WaitForLine("msg.OnUserDataReady", 0);
  }

  ScratchFolder aliceDir, bobDir, files, work;
  ScratchFile aliceSignIn{PacedSignIn("alice")}, bobSignIn{PacedSignIn("bob")};
  std::unique_ptr<LiveHost> alice, bob;
};

// Sends the file to bob and waits until the server acknowledged it: its local id, empty when it was not.
std::string SendFileAndAwaitSent(LiveHost& alice, const std::string& path) {
  const size_t mark = alice.Mark();
  alice.Send("sendfile bob@localhost " + path);
  std::string localId;
  const bool started = alice.WaitFor(
      [&](const std::string& l) {
        localId = WordAfter(l, "host: sendfile bob@localhost -> 1 ");
        return !localId.empty();
      },
      mark);
  if (!started || !alice.WaitForLine("host: file bob@localhost " + localId + " sent", mark, seconds(30))) return {};
  return localId;
}

TEST_F(FileTransferHostsTest, FiveMegabytesSentByAliceReachBobIntactThroughPauseAndResume) {
  ASSERT_TRUE(StartBoth()) << alice->Output() << bob->Output();

  const std::string source = work.path() + "/report 5MB.bin";
  WriteRandomFile(source, 5 * 1024 * 1024, 49);

  const size_t bobMark = bob->Mark();
  const std::string localId = SendFileAndAwaitSent(*alice, source);
  ASSERT_FALSE(localId.empty()) << alice->Output();
  const std::vector<int> up = ProgressOf(*alice, "bob@localhost", localId);
  EXPECT_FALSE(up.empty()) << alice->Output();
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << alice->Output();

  std::string bobId;
  ASSERT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        bobId = WordAfter(l, "msg.OnNewMessage alice@localhost alice@localhost ");
        return !bobId.empty();
      },
      bobMark))
      << bob->Output();

  // Paused before its first chunk arrives, resumed from the partial file, it ends with alice's bytes.
  const std::string target = work.path() + "/got.bin";
  size_t mark2 = bob->Mark();
  bob->Send("download alice@localhost " + bobId + " " + target);
  bob->Send("pause alice@localhost " + bobId);
  ASSERT_TRUE(bob->WaitForLine("host: download alice@localhost " + bobId + " -> 1", mark2)) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("host: pause alice@localhost " + bobId + " -> 1", mark2)) << bob->Output();
  bob->Send("resume alice@localhost " + bobId);
  ASSERT_TRUE(bob->WaitForLine("host: resume alice@localhost " + bobId + " -> 1", mark2)) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnMessageFileEvent alice@localhost " + bobId + " 0", mark2, seconds(30)))
      << bob->Output();
  EXPECT_EQ(Sha256Of(source), Sha256Of(target));
  const std::vector<int> down = ProgressOf(*bob, "alice@localhost", bobId);
  EXPECT_FALSE(down.empty()) << bob->Output();
  EXPECT_TRUE(std::is_sorted(down.begin(), down.end())) << bob->Output();

  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

TEST_F(FileTransferHostsTest, FileForwardedByAliceIsSharedUnderANewIdAndBobDownloadsTheSameBytes) {
  ASSERT_TRUE(StartBoth()) << alice->Output() << bob->Output();

  const std::string source = work.path() + "/notes.bin";
  WriteRandomFile(source, 200 * 1024, 7);
  // Bob's lines are read from before the first send: its message may reach him before alice hears "sent".
  const size_t bobMark = bob->Mark();
  const std::string localId = SendFileAndAwaitSent(*alice, source);
  ASSERT_FALSE(localId.empty()) << alice->Output();

  // The forward shares the stored file under a new id; the new message is sent once the share is answered.
  size_t mark = alice->Mark();
  alice->Send("forward bob@localhost " + localId + " bob@localhost");
  std::string forwardedId;
  ASSERT_TRUE(alice->WaitFor(
      [&](const std::string& l) {
        forwardedId = WordAfter(l, "host: forward bob@localhost -> 1 ");
        return !forwardedId.empty();
      },
      mark))
      << alice->Output();
  ASSERT_TRUE(alice->WaitFor([&](const std::string& l) { return l.rfind("ws file share ", 0) == 0; }, mark))
      << alice->Output();
  ASSERT_TRUE(alice->WaitFor(
      [&](const std::string& l) {
        return l.rfind("msg.OnFileMessageInfo ", 0) == 0 && l.find(" bob@localhost ") != std::string::npos &&
               l.size() > 2 && l.substr(l.size() - 2) == " 0";
      },
      mark, seconds(30)))
      << alice->Output();

  // Bob gets two messages from alice; the second is the shared copy, downloaded with alice's bytes.
  std::vector<std::string> ids;
  ASSERT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        const std::string id = WordAfter(l, "msg.OnNewMessage alice@localhost alice@localhost ");
        if (!id.empty()) ids.push_back(id);
        return ids.size() == 2;
      },
      bobMark, seconds(30)))
      << bob->Output();
  const std::string target = work.path() + "/shared.bin";
  const size_t mark2 = bob->Mark();
  bob->Send("download alice@localhost " + ids[1] + " " + target);
  ASSERT_TRUE(bob->WaitForLine("msg.OnMessageFileEvent alice@localhost " + ids[1] + " 0", mark2, seconds(30)))
      << bob->Output();
  EXPECT_EQ(Sha256Of(source), Sha256Of(target));

  // A share of a web file the stand-in does not hold is refused: the message ends failed.
  mark = alice->Mark();
  alice->Send("share wf-nosuchfile bob@localhost");
  EXPECT_TRUE(alice->WaitForLine("host: share wf-nosuchfile -> 0 -", mark)) << alice->Output();

  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

// A received picture comes down without being asked for, and its file information is asked of the service.
TEST_F(FileTransferHostsTest, PictureSentByAliceIsDownloadedByBobsHostUnasked) {
  ASSERT_TRUE(StartBoth()) << alice->Output() << bob->Output();

  const std::string source = work.path() + "/holiday.jpg";
  WriteRandomFile(source, 300 * 1024, 5);
  const size_t bobMark = bob->Mark();
  size_t mark = alice->Mark();
  alice->Send("sendpicture bob@localhost " + source);
  std::string localId;
  ASSERT_TRUE(alice->WaitFor(
      [&](const std::string& l) {
        localId = WordAfter(l, "host: sendpicture bob@localhost -> 1 ");
        return !localId.empty();
      },
      mark))
      << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("host: file bob@localhost " + localId + " sent", mark, seconds(30)))
      << alice->Output();

  std::string bobId;
  ASSERT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        bobId = WordAfter(l, "msg.OnNewMessage alice@localhost alice@localhost ");
        return !bobId.empty();
      },
      bobMark, seconds(30)))
      << bob->Output();
  // No download command: the picture's transfer ends on its own, and the file's information was synced.
  ASSERT_TRUE(bob->WaitForLine("msg.OnMessageFileEvent alice@localhost " + bobId + " 0", bobMark, seconds(30)))
      << bob->Output();
  EXPECT_NE(bob->Output().find("ws file sync "), std::string::npos) << bob->Output();
  EXPECT_EQ(bob->Output().find("host: download "), std::string::npos) << bob->Output();
  std::string got;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bobDir.path())) {
    if (entry.is_regular_file() && entry.file_size() == 300 * 1024) got = entry.path().string();
  }
  ASSERT_FALSE(got.empty()) << bob->Output();
  EXPECT_EQ(Sha256Of(source), Sha256Of(got));

  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

}  // namespace
}  // namespace xmpp_server_test
