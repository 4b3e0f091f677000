// A large roster through the client's own stream: the answer's items keep their order and groups, an item told
// twice in one answer stands once, where and as its second telling says, one removed in the answer is gone; a
// push afterwards moves the item it changes last and removes the one it removes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "hux/string_convert.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/xmpp_stream_guard.h"

namespace xmpp_server_test {
namespace {

using hux_test::HostileChatServer;

constexpr int kContacts = 2000;  // the answer stays inside the bound of one stanza

std::string Contact(int i) { return "c" + std::to_string(i) + "@localhost"; }
std::string Item(const std::string& jid, const std::string& subscription, const std::vector<std::string>& groups) {
  std::string item = "<item jid='" + jid + "' subscription='" + subscription + "'>";
  for (const std::string& group : groups) item += "<group>" + group + "</group>";
  return item + "</item>";
}

// The roster's jids in the order ReadRoster gives them.
std::vector<std::string> RosterOrder(ChatPeer& peer) {
  std::vector<qvx_xmpp::RosterItemParam> items;
  EXPECT_EQ(0, peer.roster().ReadRoster(nullptr, nullptr, &items));
  std::vector<std::string> jids;
  for (const auto& item : items) jids.push_back(Hux::ToUtf8String(item.jid));
  return jids;
}

// What the client holds for one jid: its subscription and groups, or "none".
std::string ItemOf(ChatPeer& peer, const std::string& jid) {
  qvx_xmpp::RosterItemParam item;
  if (peer.roster().ReadRosterItem(Hux::FromUtf8(jid), &item) != 0) return "none";
  return Hux::ToUtf8String(item.text3) + " " + Hux::ToUtf8String(item.text4);
}

TEST(RosterAnswerTest, ALargeAnswerAndAPushKeepOrderGroupsAndRemovals) {
  HostileChatServer server(HostileChatServer::Attack::kNone);
  std::string items;
  for (int i = 0; i < kContacts; ++i) items += Item(Contact(i), "both", {"g" + std::to_string(i % 7)});
  items += Item(Contact(10), "to", {"again", "more"}) + Item(Contact(20), "remove", {});
  server.SetRosterItems(items);
  server.SetBurst({"<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>" + Item(Contact(5), "both", {"moved"}) +
                   Item(Contact(6), "remove", {}) + "</query></iq>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  // The push follows the answer on the stream, so one read may take both: the roster as answered is read as the
  // client reports it received, not after the read.
  std::vector<std::string> answered;
  std::string item10, itemLast, item20;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  alice.WhenNoted("roster", [&] {
    answered = RosterOrder(alice);
    item10 = ItemOf(alice, Contact(10));
    itemLast = ItemOf(alice, Contact(kContacts - 1));
    item20 = ItemOf(alice, Contact(20));
  });
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  Hux::CStringW id;
  ASSERT_EQ(0, alice.client().RequestRoster(&id));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("roster-removed " + Contact(6)); })) << [&] {
    std::string seen;
    for (const std::string& e : alice.events()) seen += e.substr(0, 60) + "\n";
    return seen;
  }();

  std::vector<std::string> expected;
  for (int i = 0; i < kContacts; ++i)
    if (i != 10 && i != 20) expected.push_back(Contact(i));
  expected.push_back(Contact(10));
  EXPECT_EQ(expected, answered);
  EXPECT_EQ("to again\nmore", item10);
  EXPECT_EQ("both g4", itemLast);
  EXPECT_EQ("none", item20);
  // Every telling is reported, as each told item always was; an answer's removal is not a removal report.
  EXPECT_EQ(2, alice.CountOf("roster-item " + Contact(10)));
  EXPECT_FALSE(alice.Saw("roster-removed " + Contact(20)));
  // The push is taken after the answer it follows.
  const auto& events = alice.events();
  const auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  EXPECT_LT(at("roster"), at("roster-removed " + Contact(6)));

  expected.erase(std::find(expected.begin(), expected.end(), Contact(5)));
  expected.erase(std::find(expected.begin(), expected.end(), Contact(6)));
  expected.push_back(Contact(5));
  EXPECT_EQ(expected, RosterOrder(alice));
  EXPECT_EQ("both moved", ItemOf(alice, Contact(5)));
  EXPECT_EQ("none", ItemOf(alice, Contact(6)));
}

// An account of 12,000 contacts gets its roster as one answer of about 1.8 MB, past the 1 MiB any other stanza
// may hold; once it is in, a stanza over that bound closes the stream again.
TEST(RosterAnswerTest, AWholeRosterPastTheStanzaBoundArrivesAndTheBoundHoldsAfterIt) {
  constexpr int kMany = 12000;
  HostileChatServer server(HostileChatServer::Attack::kNone);
  std::string items;
  for (int i = 0; i < kMany; ++i) {
    items += "<item jid='" + Contact(i) + "' name='A contact with a long display name " + std::to_string(i) +
             "' subscription='both'><group>Colleagues in the second building</group></item>";
  }
  ASSERT_GT(items.size(), qvx_xmpp::XmppStreamGuard::kMaxStanzaBytes + (512 << 10));
  server.SetRosterItems(items);
  server.SetBurst({"<message from='bob@localhost/pc' to='alice@localhost/kchat' type='chat' id='big'><body>" +
                   std::string(qvx_xmpp::XmppStreamGuard::kMaxStanzaBytes, 'x') + "</body></message>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  const auto dropped = [&] {
    const auto& events = alice.events();
    return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("disconnected"); });
  };
  Hux::CStringW id;
  ASSERT_EQ(0, alice.client().RequestRoster(&id));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("roster") || dropped(); }));
  ASSERT_TRUE(alice.Saw("roster"));
  EXPECT_EQ(kMany, static_cast<int>(RosterOrder(alice).size()));
  EXPECT_EQ("both Colleagues in the second building", ItemOf(alice, Contact(kMany - 1)));
  EXPECT_TRUE(PumpUntil({&alice}, dropped));
}

}  // namespace
}  // namespace xmpp_server_test
