// Edits and deletions travel between two hosts through a real prosody as messages the server only relays:
// alice edits her message and bob's host shows it edited; she deletes it and it is gone from bob's chat; bob's
// host refuses to delete alice's message (the receiver's own check is a unit test's).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;

using EditDeleteHostsTest = SignedInHostsFixture;

// Lists the chat: "host: message <local id> <sender> "<body>" <state>", then "host: message <local id> id
// <message id>[ edited]". Answers the message id of the message with that body and whether it is marked
// edited, or "" when the chat does not list it.
std::string EditDeleteMessageId(LiveHost& host, const std::string& peer, const std::string& body, bool* edited) {
  const size_t mark = host.Mark();
  host.Send("history " + peer);
  std::vector<std::string> lines;
  const std::string end = "host: history " + peer + " ";
  host.WaitFor(
      [&](const std::string& l) {
        lines.push_back(l);
        return l.rfind(end + "fetching", 0) == 0 || l.rfind(end + "not fetched", 0) == 0;
      },
      mark);
  const std::string head = "host: message ";
  std::string local;
  for (const std::string& l : lines) {
    if (l.rfind(head, 0) == 0 && l.find("\"" + body + "\"") != std::string::npos) {
      local = l.substr(head.size(), l.find(' ', head.size()) - head.size());
    }
  }
  if (local.empty()) return "";
  const std::string idHead = head + local + " id ";
  for (const std::string& l : lines) {
    if (l.rfind(idHead, 0) != 0) continue;
    const std::string rest = l.substr(idHead.size());
    const size_t space = rest.find(' ');
    if (edited) *edited = space != std::string::npos && rest.find(" edited", space) == space;
    return rest.substr(0, space);
  }
  return "";
}

bool EditDeleteListed(LiveHost& host, const std::string& peer, const std::string& body) {
  bool edited = false;
  return !EditDeleteMessageId(host, peer, body, &edited).empty();
}

TEST_F(EditDeleteHostsTest, AnEditAndADeletionReachTheOtherHost) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();

  size_t mark = alice->Mark();
  size_t bobMark = bob->Mark();
  alice->Send("send bob@localhost first words");
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"first words\"", bobMark)) << bob->Output();
  // Edits need the server's acknowledgement (the message's server time).
  ASSERT_TRUE(alice->WaitForLine("msg.OnMessageSendResult bob@localhost 1 0", mark)) << alice->Output();

  bool edited = true;
  const std::string id = EditDeleteMessageId(*alice, "bob@localhost", "first words", &edited);
  ASSERT_FALSE(id.empty()) << alice->Output();
  EXPECT_FALSE(edited);
  EXPECT_EQ(EditDeleteMessageId(*bob, "alice@localhost", "first words", &edited), id) << bob->Output();

  // Bob may not delete alice's message in a one-to-one chat: his host refuses, and alice's chat keeps it.
  mark = alice->Mark();
  bobMark = bob->Mark();
  bob->Send("delete-msg alice@localhost " + id);
  EXPECT_TRUE(bob->WaitForLine("host: delete-msg " + id + " -> 0", bobMark)) << bob->Output();
  alice->WaitForLine("host: never printed", mark, milliseconds(1500));
  EXPECT_TRUE(EditDeleteListed(*alice, "bob@localhost", "first words")) << alice->Output();

  // Alice edits: bob's host hears it and lists the new text, marked edited.
  bobMark = bob->Mark();
  alice->Send("edit bob@localhost " + id + " better words");
  ASSERT_TRUE(
      bob->WaitForPrefix("msg.OnMessageExtensionUpdate alice@localhost " + id + " edited 1", bobMark, seconds(20)))
      << bob->Output();
  edited = false;
  EXPECT_EQ(EditDeleteMessageId(*bob, "alice@localhost", "better words", &edited), id) << bob->Output();
  EXPECT_TRUE(edited) << bob->Output();

  // Alice deletes: it is gone from bob's chat.
  bobMark = bob->Mark();
  alice->Send("delete-msg bob@localhost " + id);
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnMessageUpdate alice@localhost " + id + " deleted 1", bobMark, seconds(20)))
      << bob->Output();
  EXPECT_FALSE(EditDeleteListed(*bob, "alice@localhost", "better words")) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
