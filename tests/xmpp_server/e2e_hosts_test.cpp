// Two hosts signed in as alice and bob through prosody, sharing a key directory, exchange an encrypted
// message: bob lists it in clear, the server's storage and log never hold its text, and bob's restarted
// host lists it again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

// Every byte under the server's folder (its storage and its log).
std::string ServerBytes(const std::string& dir) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class E2EHostsTest : public SignedInHostsFixture {
 protected:
  std::unique_ptr<LiveHost> E2EHost(const std::string& user, const std::string& dataDir, const ScratchFile& signIn,
                                    const std::string& keyDir, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{
        "--ws-script", signIn.path(),    "--chat-server",   "127.0.0.1:" + std::to_string(server_.port()),
        "--chat-ca",   server_.CaFile(), "--e2e-directory", keyDir};
    args.insert(args.end(), more.begin(), more.end());
    auto host = std::make_unique<LiveHost>(dataDir, args);
    host->Send("login " + user + "@example.com any");
    host->Send("await signed-in 30000");
    host->Send("await chat 30000");
    return host;
  }
  // Both hosts reach the chat, see each other and enroll a device certificate of the shared directory.
  void SignInAndEnroll(LiveHost* alice, LiveHost* bob) {
    ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
    ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
    for (LiveHost* host : {alice, bob}) {
      const size_t mark = host->Mark();
      host->Send("e2e-enroll");
      ASSERT_TRUE(host->WaitForLine("host: e2e-enroll -> registering", mark)) << host->Output();
      ASSERT_TRUE(E2EReady(host, host == alice ? "alice" : "bob")) << host->Output();
    }
  }
  // One text from `from` to `to`, shown opened.
  static void Exchange(LiveHost* from, const std::string& fromJid, LiveHost* to, const std::string& toJid,
                       const std::string& text) {
    const size_t at = to->Mark();
    const size_t sentAt = from->Mark();
    from->Send("send-e2e " + toJid + " " + text);
    ASSERT_TRUE(from->WaitForPrefix("host: send-e2e " + toJid + " -> 1 ", sentAt)) << from->Output();
    EXPECT_TRUE(to->WaitForLine("host: received " + fromJid + " \"" + text + "\"", at, seconds(30)))
        << to->Output() << "\n--- sender ---\n"
        << from->Output();
    // Announced once, opened: the first line that announces it is its text.
    std::string first;
    to->WaitFor(
        [&](const std::string& l) {
          if (l.rfind("host: received " + fromJid + " ", 0) != 0) return false;
          first = l;
          return true;
        },
        at, std::chrono::milliseconds(1));
    EXPECT_EQ(first, "host: received " + fromJid + " \"" + text + "\"") << to->Output();
  }
  // The context is ready once the certificate is registered and the account's policy came from the server.
  static bool E2EReady(LiveHost* host, const std::string& user) {
    for (int i = 0; i < 50; ++i) {
      const size_t at = host->Mark();
      host->Send("e2e");
      if (host->WaitForLine("host: e2e ready=1 user=" + user + "@localhost interval=0", at,
                            std::chrono::milliseconds(200)))
        return true;
    }
    return false;
  }
  // Both hosts sign in and enroll; `storedPolicy`: the operator stored both accounts' policy first.
  void StartPair(const ScratchFolder& aliceDir, const ScratchFolder& bobDir, const ScratchFolder& keyDir,
                 const ScratchFile& aliceSignIn, const ScratchFile& bobSignIn, std::unique_ptr<LiveHost>* alice,
                 std::unique_ptr<LiveHost>* bob, bool storedPolicy) {
    if (storedPolicy) {
      ASSERT_TRUE(server_.SetE2EPolicy("alice", "e2e:optional;cid:kchat"));
      ASSERT_TRUE(server_.SetE2EPolicy("bob", "e2e:optional;cid:kchat"));
    }
    *alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path());
    *bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
    ASSERT_NO_FATAL_FAILURE(SignInAndEnroll(alice->get(), bob->get()));
  }
  // bob quits and starts again on his folder, back in the chat and ready to write encrypted.
  void RestartBob(std::unique_ptr<LiveHost>* bob, const ScratchFolder& bobDir, const ScratchFile& bobSignIn,
                  const ScratchFolder& keyDir) {
    EXPECT_EQ((*bob)->Quit(), 0);
    *bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
    ASSERT_TRUE((*bob)->WaitForLine("host: await chat -> reached", 0, seconds(40))) << (*bob)->Output();
    // The policy text comes from the server's private storage after the login, not with it.
    ASSERT_TRUE(E2EReady(bob->get(), "bob")) << (*bob)->Output();
  }
};

TEST_F(E2EHostsTest, AnEncryptedMessageReachesBobInClearButNeverTheServerInClear) {
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path());
  auto bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
  ASSERT_NO_FATAL_FAILURE(SignInAndEnroll(alice.get(), bob.get()));

  const std::string secret = "the launch code is 4711 e2e-only";
  const size_t bobMark = bob->Mark();
  alice->Send("send-e2e bob@localhost " + secret);
  ASSERT_TRUE(alice->WaitForPrefix("host: send-e2e bob@localhost -> 1 ", 0)) << alice->Output();
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + secret + "\"", bobMark, seconds(30)))
      << bob->Output() << "\n--- alice ---\n"
      << alice->Output();
  size_t mark = bob->Mark();
  bob->Send("history alice@localhost");
  EXPECT_TRUE(bob->WaitFor([&](const std::string& l) { return l.ends_with("\"" + secret + "\" decrypted e2e"); }, mark))
      << bob->Output();
  EXPECT_EQ(ServerBytes(server_.dir()).find(secret), std::string::npos);
  EXPECT_EQ(ServerBytes(server_.dir()).find("launch code"), std::string::npos);

  auto exchange = [](LiveHost* from, const std::string& fromJid, LiveHost* to, const std::string& toJid,
                     const std::string& text) { Exchange(from, fromJid, to, toJid, text); };
  // alice's sending key ends; her next text goes under a new key, and bob answers her.
  mark = alice->Mark();
  alice->Send("e2e-renew bob@localhost");
  ASSERT_TRUE(alice->WaitForLine("host: e2e-renew bob@localhost -> renewed", mark)) << alice->Output();
  exchange(alice.get(), "alice@localhost", bob.get(), "bob@localhost", "after the key renewal e2e-only");
  exchange(bob.get(), "bob@localhost", alice.get(), "alice@localhost", "bob answers e2e-only");
}

// Enrollment sets the policy by hand for that run only: a restarted host is ready again with the policy the
// operator stored for the account.
TEST_F(E2EHostsTest, AfterARestartBothStillWriteEncryptedBothWays) {
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  std::unique_ptr<LiveHost> alice, bob;
  ASSERT_NO_FATAL_FAILURE(StartPair(aliceDir, bobDir, keyDir, aliceSignIn, bobSignIn, &alice, &bob, true));
  const std::string secret = "before the restart e2e-only";
  Exchange(alice.get(), "alice@localhost", bob.get(), "bob@localhost", secret);
  auto exchange = [](LiveHost* from, const std::string& fromJid, LiveHost* to, const std::string& toJid,
                     const std::string& text) { Exchange(from, fromJid, to, toJid, text); };
  size_t mark = 0;
  // Restarted, bob's host lists it again, and the two still write to each other both ways.
  ASSERT_NO_FATAL_FAILURE(RestartBob(&bob, bobDir, bobSignIn, keyDir));
  mark = bob->Mark();
  bob->Send("history alice@localhost");
  EXPECT_TRUE(bob->WaitFor([&](const std::string& l) { return l.ends_with("\"" + secret + "\" decrypted e2e"); }, mark))
      << bob->Output();
  exchange(bob.get(), "bob@localhost", alice.get(), "alice@localhost", "bob after his restart e2e-only");
  exchange(alice.get(), "alice@localhost", bob.get(), "bob@localhost", "alice after bob's restart e2e-only");
}

// In a room the two write encrypted texts both ways, and go on across alice's key renewal and bob's restart.
TEST_F(E2EHostsTest, InARoomBothWriteEncryptedAcrossAKeyRenewalAndARestart) {
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  std::unique_ptr<LiveHost> alice, bob;
  ASSERT_NO_FATAL_FAILURE(StartPair(aliceDir, bobDir, keyDir, aliceSignIn, bobSignIn, &alice, &bob, true));
  size_t bobMark = bob->Mark();
  const std::string room = CreateRoom(*alice, "alice", "bob@localhost");
  ASSERT_FALSE(room.empty()) << alice->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " ", bobMark)) << bob->Output();
  // One text into the room, shown opened at the other member.
  auto exchange = [&](LiveHost* from, const std::string& fromJid, LiveHost* to, const std::string& text) {
    const size_t at = to->Mark();
    const size_t sentAt = from->Mark();
    from->Send("send-e2e " + room + " " + text);
    ASSERT_TRUE(from->WaitForPrefix("host: send-e2e " + room + " -> 1 ", sentAt)) << from->Output();
    EXPECT_TRUE(to->WaitForLine("host: received " + fromJid + " in " + room + " \"" + text + "\"" + kTeamNameField, at, seconds(30)))
        << to->Output() << "\n--- sender ---\n"
        << from->Output();
  };
  exchange(alice.get(), "alice@localhost", bob.get(), "to the room e2e-only");
  exchange(bob.get(), "bob@localhost", alice.get(), "bob in the room e2e-only");
  size_t mark = alice->Mark();
  alice->Send("e2e-renew " + room);
  ASSERT_TRUE(alice->WaitForLine("host: e2e-renew " + room + " -> renewed", mark)) << alice->Output();
  exchange(alice.get(), "alice@localhost", bob.get(), "the room after the renewal e2e-only");
  ASSERT_NO_FATAL_FAILURE(RestartBob(&bob, bobDir, bobSignIn, keyDir));
  exchange(bob.get(), "bob@localhost", alice.get(), "bob in the room after his restart e2e-only");
  exchange(alice.get(), "alice@localhost", bob.get(), "alice in the room after bob's restart e2e-only");
}

// bob's message database is damaged and moved aside: paged back from the server's archive, his history lists
// alice's encrypted text again, as one his device cannot open now (its keys went with the old file).
TEST_F(E2EHostsTest, AfterTheDatabaseIsMovedAsideTheRefilledHistoryListsTheEncryptedText) {
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  std::unique_ptr<LiveHost> alice, bob;
  ASSERT_NO_FATAL_FAILURE(StartPair(aliceDir, bobDir, keyDir, aliceSignIn, bobSignIn, &alice, &bob, false));
  Exchange(alice.get(), "alice@localhost", bob.get(), "bob@localhost", "plain first");
  Exchange(alice.get(), "alice@localhost", bob.get(), "bob@localhost", "the newest e2e-only");
  EXPECT_EQ(bob->Quit(), 0);
  std::filesystem::path db;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bobDir.path(), ec))
    if (entry.path().filename() == "msg.db") db = entry.path();
  ASSERT_FALSE(db.empty());
  ASSERT_TRUE(FoldLogIntoFile(db));
  std::ofstream(db, std::ios::binary) << std::string(8192, 'x');

  bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(bob->WaitForPrefix("host: message database damaged, moved aside", 0)) << bob->Output();
  // The new file knows no chat with alice until the roster is in: until then the history is not fetched.
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0, seconds(40))) << bob->Output();
  size_t mark = 0;
  std::string request;
  for (int attempt = 0; attempt < 50 && request.empty(); ++attempt) {
    mark = bob->Mark();
    bob->Send("history alice@localhost 5");
    bool notFetched = false;
    ASSERT_TRUE(bob->WaitFor(
        [&](const std::string& l) {
          const std::string head = "host: history alice@localhost fetching ";
          notFetched = l == "host: history alice@localhost not fetched";
          if (l.rfind(head, 0) == 0) request = l.substr(head.size());
          return notFetched || !request.empty();
        },
        mark))
        << bob->Output();
    if (notFetched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(request.empty()) << bob->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnDataSyncEvent " + request + " alice@localhost 0 ", mark, seconds(30)))
      << bob->Output();
  mark = bob->Mark();
  bob->Send("history alice@localhost 5");
  EXPECT_TRUE(bob->WaitFor(
      [](const std::string& l) { return l.rfind("host: message ", 0) == 0 && l.ends_with(" e2e") &&
                                        l.find(" alice@localhost ") != std::string::npos; },
      mark))
      << bob->Output();
}

// The account's end-to-end policy comes from the server: the text the operator stored reaches alice's host at its
// login, while bob, who has none, stays without one until his host sets it by hand at enrollment.
TEST_F(E2EHostsTest, TheOperatorsPolicyReachesTheHostAtLogin) {
  ASSERT_TRUE(server_.SetE2EPolicy("alice", "e2e:optional;cid:kchat"));
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path());
  auto bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
  for (LiveHost* host : {alice.get(), bob.get()}) {
    ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
  }
  auto policyOf = [](LiveHost* host, const std::string& want) {
    for (int i = 0; i < 50; ++i) {
      const size_t at = host->Mark();
      host->Send("e2e");
      if (host->WaitForLine("host: e2e policy=" + want, at, std::chrono::milliseconds(200))) return true;
    }
    return false;
  };
  EXPECT_TRUE(policyOf(alice.get(), "1")) << alice->Output();
  EXPECT_TRUE(policyOf(bob.get(), "0")) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

// A file sent in the encrypted session goes up as cipher text only (the stand-in's files folder never
// holds its bytes) and bob's download opens it into alice's bytes.
TEST_F(E2EHostsTest, AnEncryptedFileIsStoredAsCipherTextAndOpensAtBob) {
  ScratchFolder aliceDir, bobDir, keyDir, files, work;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path(), {"--ws-files", files.path()});
  auto bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path(), {"--ws-files", files.path()});
  ASSERT_NO_FATAL_FAILURE(SignInAndEnroll(alice.get(), bob.get()));

  const std::string source = work.path() + "/plan.bin";
  std::string plain;
  for (int i = 0; plain.size() < 200 * 1024; ++i) plain += "secret plan line " + std::to_string(i) + "\n";
  std::ofstream(source, std::ios::binary) << plain;

  const size_t aliceMark = alice->Mark();
  const size_t bobMark = bob->Mark();
  alice->Send("send-e2e-file bob@localhost " + source);
  std::string localId;
  ASSERT_TRUE(alice->WaitFor(
      [&](const std::string& l) {
        const std::string head = "host: send-e2e-file bob@localhost -> 1 ";
        if (l.rfind(head, 0) == 0) localId = l.substr(head.size());
        return !localId.empty();
      },
      aliceMark))
      << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("host: file bob@localhost " + localId + " sent", aliceMark, seconds(30)))
      << alice->Output();

  // The stand-in holds one uploaded file (beside its record), and not the plain text; alice's encrypted copy
  // is gone.
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
    if (entry.path().extension() != ".json") stored.push_back(entry.path());
  }
  ASSERT_EQ(stored.size(), 1u);
  const std::string cipher = FileBytes(stored[0]);
  EXPECT_GT(cipher.size(), plain.size());
  EXPECT_EQ(cipher.find("secret plan line"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(aliceDir.path() + "/e2e-files"));

  std::string bobId;
  ASSERT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        const std::string head = "msg.OnNewMessage alice@localhost alice@localhost ";
        if (l.rfind(head, 0) == 0) bobId = l.substr(head.size());
        return !bobId.empty();
      },
      bobMark))
      << bob->Output();
  const std::string target = work.path() + "/got.bin";
  // The download opens the file once the session key reached bob (it may still be on its way).
  bool opened = false;
  for (int i = 0; i < 20 && !opened; ++i) {
    const size_t mark = bob->Mark();
    bob->Send("download alice@localhost " + bobId + " " + target);
    opened = bob->WaitForLine("msg.OnMessageFileEvent alice@localhost " + bobId + " 0", mark, seconds(3));
  }
  ASSERT_TRUE(opened) << bob->Output();
  EXPECT_EQ(FileBytes(target), plain);
  EXPECT_FALSE(std::filesystem::exists(target + ".e2e"));

  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

// A picture's preview goes up sealed beside the picture; bob's preview download brings that sealed preview
// (not the picture) and opens it into alice's preview bytes. The stand-in never holds either in clear.
TEST_F(E2EHostsTest, AnEncryptedPicturesPreviewReachesBobOpened) {
  ScratchFolder aliceDir, bobDir, keyDir, files, work;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path(), {"--ws-files", files.path()});
  auto bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path(), {"--ws-files", files.path()});
  ASSERT_NO_FATAL_FAILURE(SignInAndEnroll(alice.get(), bob.get()));

  // A first message brings the session key to bob.
  size_t bobMark = bob->Mark();
  alice->Send("send-e2e bob@localhost key first");
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"key first\"", bobMark, seconds(30))) << bob->Output();

  const std::string picture = work.path() + "/sea.jpg", previewFile = work.path() + "/sea-small.jpg";
  std::string pictureBytes("\xff\xd8\xff\xe0", 4), preview("\xff\xd8\xff\xe0", 4);
  for (int i = 0; pictureBytes.size() < 40 * 1024; ++i) pictureBytes += "full picture row " + std::to_string(i) + "\n";
  for (int i = 0; preview.size() < 2 * 1024; ++i) preview += "preview row " + std::to_string(i) + "\n";
  std::ofstream(picture, std::ios::binary) << pictureBytes;
  std::ofstream(previewFile, std::ios::binary) << preview;

  const size_t aliceMark = alice->Mark();
  bobMark = bob->Mark();
  alice->Send("send-e2e-picture bob@localhost " + picture + " " + previewFile);
  ASSERT_TRUE(alice->WaitForPrefix("host: send-e2e-picture bob@localhost -> 1 ", aliceMark)) << alice->Output();
  ASSERT_TRUE(alice->WaitFor(
      [](const std::string& l) {
        return l.find(" preview ") != std::string::npos && l.rfind("ws file upload ", 0) == 0;
      },
      aliceMark, seconds(30)))
      << alice->Output();
  std::string bobId;
  ASSERT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        const std::string head = "msg.OnNewMessage alice@localhost alice@localhost ";
        if (l.rfind(head, 0) == 0) bobId = l.substr(head.size());
        return !bobId.empty();
      },
      bobMark, seconds(30)))
      << bob->Output();

  std::string previewPath;
  for (int i = 0; i < 30 && previewPath.empty(); ++i) {
    const size_t mark = bob->Mark();
    bob->Send("picture-preview alice@localhost " + bobId);
    const std::string ready = "host: picture-preview alice@localhost " + bobId + " -> ready ";
    bob->WaitFor(
        [&](const std::string& l) {
          if (l.rfind(ready, 0) == 0) previewPath = l.substr(ready.size());
          return !previewPath.empty();
        },
        mark, std::chrono::milliseconds(1000));
  }
  ASSERT_FALSE(previewPath.empty()) << bob->Output() << "\n--- alice ---\n" << alice->Output();
  // The stand-in served the preview kept beside the picture (its line may share one with the host's).
  EXPECT_NE(bob->Output().find(" preview from 0"), std::string::npos) << bob->Output();
  EXPECT_EQ(FileBytes(previewPath), preview);
  EXPECT_FALSE(std::filesystem::exists(previewPath + ".e2e"));
  // The stand-in holds the picture and its preview sealed only.
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
    const std::string bytes = FileBytes(entry.path());
    EXPECT_EQ(bytes.find("preview row"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("full picture row"), std::string::npos) << entry.path();
  }

  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

}  // namespace
}  // namespace xmpp_server_test
