// Roster versions on prosody: a client signing in again asks with the version its last roster stood at; the
// answer, whole roster or "unchanged", always leaves the client with every contact, and a removal pushed
// meanwhile removes only that contact.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "host/host_run.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/xmpp_client.h"

namespace xmpp_server_test {
namespace {

using RosterVersionsTest = ChatPeerFixture;

std::set<std::string> RosterOf(ChatPeer& peer) {
  Hux::CStringW own;
  std::set<Hux::CStringW> jids;
  std::vector<qvx_xmpp::RosterItemParam> items;
  EXPECT_EQ(0, peer.roster().ReadRoster(&own, &jids, &items));
  std::set<std::string> out;
  for (const auto& item : items) out.insert(Hux::ToUtf8String(item.jid));
  return out;
}

// Signs the peer in again on its own client and waits for the answer to its roster request.
void LogInAgain(ChatPeer& peer) {
  ASSERT_EQ(0, peer.client().Disconnect(0));
  const int readies = peer.CountOf("ready");
  const int rosters = peer.CountOf("roster");
  ASSERT_EQ(0, peer.Login());
  ASSERT_TRUE(PumpUntil({&peer}, [&] { return peer.CountOf("ready") > readies; }));
  Hux::CStringW id;
  ASSERT_EQ(0, peer.client().RequestRoster(&id));
  ASSERT_TRUE(PumpUntil({&peer}, [&] { return peer.CountOf("roster") > rosters; }));
}

TEST_F(RosterVersionsTest, SigningInAgainWithTheVersionKeepsEveryContactAndTakesEveryChange) {
  ASSERT_TRUE(server_.Register("carol"));
  auto desk = LoggedIn("alice@localhost", "alice-pass", "desk");
  ASSERT_EQ(0, desk->roster().AddBuddy(u"bob@localhost", 0, u""));
  ASSERT_TRUE(PumpUntil({desk.get()}, [&] { return desk->Saw("roster-item bob@localhost"); }));

  // Carol is added on another connection while the desk is away: its next roster holds both.
  ASSERT_EQ(0, desk->client().Disconnect(0));
  auto laptop = LoggedIn("alice@localhost", "alice-pass", "laptop");
  ASSERT_EQ(0, laptop->roster().AddBuddy(u"carol@localhost", 0, u""));
  ASSERT_TRUE(PumpUntil({laptop.get()}, [&] { return laptop->Saw("roster-item carol@localhost"); }));
  LogInAgain(*desk);
  if (HasFatalFailure()) return;
  EXPECT_EQ((std::set<std::string>{"bob@localhost", "carol@localhost"}), RosterOf(*desk));

  // A removal pushed while signed in removes only that contact.
  ASSERT_EQ(0, laptop->roster().RemoveContact(u"carol@localhost", u""));
  ASSERT_TRUE(PumpUntil({desk.get(), laptop.get()}, [&] { return desk->Saw("roster-removed carol@localhost"); }));
  EXPECT_EQ(std::set<std::string>{"bob@localhost"}, RosterOf(*desk));

  // Nothing changed since: the server answers "unchanged" to the version the last push named, and the desk still
  // has bob, reported as before.
  const int bobReports = desk->CountOf("roster-item bob@localhost");
  Hux::SetLogCapture(true);
  LogInAgain(*desk);
  const std::string logged = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  if (HasFatalFailure()) return;
  EXPECT_NE(std::string::npos, logged.find("roster of alice@localhost is unchanged since version")) << logged;
  EXPECT_EQ(std::set<std::string>{"bob@localhost"}, RosterOf(*desk));
  EXPECT_EQ(bobReports + 1, desk->CountOf("roster-item bob@localhost"));
  EXPECT_EQ(1, desk->CountOf("roster-item carol@localhost"));
}

// A restart: a new client with the same state folder asks with the stored version and hears "unchanged", so no
// whole roster is downloaded; a contact added on the server while it runs is pushed, kept on disk with its
// version, and there at the next restart, again without a whole roster. A contact added while it was away makes
// the stored version stale: the server then sends the whole roster, and the contact is in it.
TEST_F(RosterVersionsTest, ARestartAsksWithTheStoredVersionAndKeepsWhatWasPushed) {
  host_test::ScratchFolder state;
  settings_.stateDir = state.path();
  ASSERT_TRUE(server_.Register("carol"));
  ASSERT_TRUE(server_.Register("dave"));
  {
    auto desk = LoggedIn("alice@localhost", "alice-pass", "desk");
    ASSERT_EQ(0, desk->roster().AddBuddy(u"bob@localhost", 0, u""));
    ASSERT_TRUE(PumpUntil({desk.get()}, [&] { return desk->Saw("roster-item bob@localhost"); }));
    // The subscription's own pushes (each a new version) follow the item.
    PumpUntil({desk.get()}, [] { return false; }, std::chrono::milliseconds(1500));
  }
  // Unchanged since the stored version: no roster items on the wire, every contact still reported.
  auto restarted = [&](const std::set<std::string>& expected, bool unchanged) {
    Hux::SetLogCapture(true);
    auto desk = LoggedIn("alice@localhost", "alice-pass", "desk");
    const std::string logged = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    EXPECT_EQ(unchanged, logged.find("roster of alice@localhost is unchanged since version") != std::string::npos)
        << logged;
    EXPECT_EQ(expected, RosterOf(*desk));
    return desk;
  };
  {
    auto desk = restarted({"bob@localhost"}, true);
    // Carol, added on another machine (a state folder of its own) while the desk runs, is pushed to it.
    settings_.stateDir.clear();
    auto laptop = LoggedIn("alice@localhost", "alice-pass", "laptop");
    settings_.stateDir = state.path();
    ASSERT_EQ(0, laptop->roster().AddBuddy(u"carol@localhost", 0, u""));
    ASSERT_TRUE(PumpUntil({desk.get(), laptop.get()}, [&] { return desk->Saw("roster-item carol@localhost"); }));
    EXPECT_EQ((std::set<std::string>{"bob@localhost", "carol@localhost"}), RosterOf(*desk));
    PumpUntil({desk.get(), laptop.get()}, [] { return false; }, std::chrono::milliseconds(1500));
  }
  restarted({"bob@localhost", "carol@localhost"}, true);
  {
    settings_.stateDir.clear();
    auto laptop = LoggedIn("alice@localhost", "alice-pass", "laptop");
    settings_.stateDir = state.path();
    ASSERT_EQ(0, laptop->roster().AddBuddy(u"dave@localhost", 0, u""));
    ASSERT_TRUE(PumpUntil({laptop.get()}, [&] { return laptop->Saw("roster-item dave@localhost"); }));
  }
  restarted({"bob@localhost", "carol@localhost", "dave@localhost"}, false);
  restarted({"bob@localhost", "carol@localhost", "dave@localhost"}, true);
}

}  // namespace
}  // namespace xmpp_server_test
