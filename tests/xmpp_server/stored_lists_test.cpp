// Stored lists, the stored value and batched private-storage requests in the account's private storage: what one
// host of alice writes her second host reads, changes made back to back all land, and another account keeps its
// own lists.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/xmpp_client.h"

namespace xmpp_server_test {
namespace {

using StoredListsTest = ChatPeerFixture;

// A private-storage answer holding `inner`.
std::string PrivateAnswer(const std::string& inner) {
  // `inner` goes in as raw markup, so each case escapes its own text: `&lt;&amp;&gt;` in a stanza
  // is what the reader gives back as `<&>`.
  return "<iq type='result' id='a'><query xmlns='jabber:iq:private'>" + inner + "</query></iq>";
}

// Empty and repeated ids are passed on as given, because some tests need them to reach the client
// and be dropped or refused there.
std::vector<Hux::CStringW> Ids(std::initializer_list<const char16_t*> ids) {
  std::vector<Hux::CStringW> out;
  for (const char16_t* id : ids) out.emplace_back(id);
  return out;
}

// The reader must tell an element that is there but empty, which is a good answer with no items,
// from an answer that lacks the element of this namespace, which fails. Both give no items, so
// only the returned flag separates them.
TEST(StoredListAnswerTest, ReadsTheListElementOfItsNamespaceOnly) {
  const std::string ns = "kelu:stored:list1";
  struct Case {
    const char* what;
    std::string stanza;
    // True reads the items as a set of ids: empty ones go and a repeat keeps its first place, so
    // b, empty, a, b gives b, a. False reads a value whose places carry meaning, so 1, empty, 1
    // stays three items.
    bool list;
    bool ok;
    std::vector<std::string> items;
  } cases[] = {
      {"items in order, empty and repeated ids dropped",
       PrivateAnswer("<list xmlns='kelu:stored:list1'><item>b</item><item/><item>a</item><item>b</item>"
              "<other>x</other><item>&lt;&amp;&gt;</item></list>"),
       true,
       true,
       {"b", "a", "<&>"}},
      {"the value keeps empty and repeated places",
       PrivateAnswer("<list xmlns='kelu:stored:list1'><item>1</item><item/><item>1</item></list>"),
       false,
       true,
       {"1", "", "1"}},
      {"never stored: the empty element", PrivateAnswer("<list xmlns='kelu:stored:list1'/>"), true, true, {}},
      {"another list's element", PrivateAnswer("<list xmlns='kelu:stored:list2'><item>a</item></list>"), true, false, {}},
      {"no private-storage query", "<iq type='result' id='a'><list xmlns='kelu:stored:list1'/></iq>", true, false, {}},
      {"not XML", "<iq type='result'", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output starts filled, so a reader that appended to it, or left it alone on failure,
    // would show up: the failing cases expect no items at all.
    std::vector<Hux::CStringW> items = Ids({u"left over"});
    EXPECT_EQ(c.ok, qvx_xmpp::ReadStoredListAnswer(c.stanza, ns, c.list, &items));
    std::vector<std::string> got;
    for (const auto& item : items) got.push_back(Hux::ToUtf8String(item));
    EXPECT_EQ(c.items, got);
  }
}

// One bad item must not spoil the rest. For b@h the times 20, 30, 25 give 30, so neither the first
// nor the last wins by its place. Zero, a negative number, trailing letters, a number too big for
// 64 bits, a jid with a resource and a missing jid are each passed over, and f@h after them is
// still read.
TEST(ReadPositionsAnswerTest, KeepsTheGreatestPositivePositionOfEachBareJid) {
  struct Case {
    const char* what;
    std::string stanza;
    bool ok;
    std::map<std::string, int64_t> positions;
  } cases[] = {
      {"the greatest of a jid, bad items skipped",
       PrivateAnswer("<positions xmlns='kelu:read:positions'><item jid='b@h' t='20'/><item jid='b@h' t='30'/>"
              "<item jid='b@h' t='25'/><item jid='c@h' t='0'/><item jid='c@h' t='-5'/><item jid='c@h' t='7x'/>"
              "<item jid='c@h/res' t='9'/><item t='9'/><item jid='d@h' t='99999999999999999999'/>"
              "<other jid='e@h' t='1'/><item jid='f@h' t='1700000000123'/></positions>"),
       true,
       {{"b@h", 30}, {"f@h", 1700000000123}}},
      {"never stored: the empty element", PrivateAnswer("<positions xmlns='kelu:read:positions'/>"), true, {}},
      {"another namespace",
       PrivateAnswer("<positions xmlns='kelu:stored:list1'><item jid='b@h' t='1'/></positions>"),
       false,
       {}},
      {"not XML", "<iq type='result'", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As with the lists, the entry put in beforehand has to be gone afterwards, also when the
    // answer is refused.
    std::map<std::string, int64_t> positions{{"left@over", 1}};
    EXPECT_EQ(c.ok, qvx_xmpp::ReadReadPositionsAnswer(c.stanza, &positions));
    EXPECT_EQ(c.positions, positions);
  }
}

// The length limit is checked from both sides: 1024 characters are returned whole, while 1025 make
// the reader refuse the answer and give an empty text instead of a shortened one.
TEST(E2EPolicyAnswerTest, ReadsTheTrimmedTextOfThePolicyElementOnly) {
  struct Case {
    const char* what;
    std::string stanza;
    // Needed beside the text because an empty text alone is ambiguous: a policy never stored, or
    // one of blanks only, reads as true with no text, and a refused answer reads as false with no
    // text.
    bool ok;
    std::string text;
  } cases[] = {
      {"trimmed", PrivateAnswer("<policy xmlns='kelu:e2e:policy'>\n e2e:force;cid:x \t</policy>"), true, "e2e:force;cid:x"},
      {"never stored: the empty element", PrivateAnswer("<policy xmlns='kelu:e2e:policy'/>"), true, ""},
      {"blanks only", PrivateAnswer("<policy xmlns='kelu:e2e:policy'>  </policy>"), true, ""},
      {"another namespace", PrivateAnswer("<policy xmlns='kelu:read:positions'>e2e:force</policy>"), false, ""},
      {"longest", PrivateAnswer("<policy xmlns='kelu:e2e:policy'>" + std::string(1024, 'a') + "</policy>"), true,
       std::string(1024, 'a')},
      {"too long", PrivateAnswer("<policy xmlns='kelu:e2e:policy'>" + std::string(1025, 'a') + "</policy>"), false, ""},
      {"not XML", "<iq type='result'", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "left over";
    EXPECT_EQ(c.ok, qvx_xmpp::ReadE2EPolicyAnswer(c.stanza, &text));
    EXPECT_EQ(c.text, text);
  }
}

TEST_F(StoredListsTest, WhatOneHostOfAliceStoresHerSecondHostReads) {
  auto desk = LoggedIn("alice@localhost", "alice-pass", "desk");
  auto laptop = LoggedIn("alice@localhost", "alice-pass", "laptop");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  const std::vector<ChatPeer*> all = {desk.get(), laptop.get(), bob.get()};
  qvx_xmpp::IQVXXmppClient& client = desk->client();

  // Writes: each list is stored whole (a list keeps an id once); the outcome is the request's report, 0.
  std::vector<Hux::CStringW> writes(4);
  ASSERT_EQ(0, client.UpdateStoredList0(Ids({u"a0"}), &writes[0]));
  // The repeated s1 and the empty id should not survive: the laptop later reads back only s1 and
  // `Grüße <&>`. That second id also shows that markup characters and non-ASCII letters come
  // through storage unchanged.
  ASSERT_EQ(0, client.UpdateStoredList1(Ids({u"s1", u"Grüße <&>", u"s1", u""}), &writes[1]));
  ASSERT_EQ(0, client.UpdateStoredList2(Ids({u"g1"}), &writes[2]));
  // Unlike a list, the value keeps its empty middle place, and the laptop reads it back as `[2] []
  // [7]`.
  ASSERT_EQ(0, client.SetStoredValue(Ids({u"2", u"", u"7"}), &writes[3]));
  // List 3 changes back to back: each reads, changes and writes the list after the one before.
  Hux::CStringW add, remove, addAgain;
  // Traced through: the add gives m1 m2, the removal leaves m2, and the last add appends only m3,
  // since m2 is there already. The laptop must therefore read m2 m3. If two changes started from
  // the same earlier copy of the list, one of them would be lost.
  ASSERT_EQ(0, client.AddToStoredList3(Ids({u"m1", u"m2"}), &add));
  ASSERT_EQ(0, client.RemoveFromStoredList3(Ids({u"m1", u"never there"}), &remove));
  ASSERT_EQ(0, client.AddToStoredList3(Ids({u"m3", u"m2"}), &addAgain));
  // Only the last of the four writes is waited for. The loop below then expects the other three to
  // be reported already, so it relies on the reports coming in the order of the calls.
  ASSERT_TRUE(PumpUntil(all, [&] { return desk->CountOf("request " + Hux::ToUtf8String(writes[3]) + " 0") == 1; }));
  for (const auto& id : writes) EXPECT_TRUE(desk->Saw("request " + Hux::ToUtf8String(id) + " 0"));
  ASSERT_TRUE(PumpUntil(all, [&] { return desk->Saw("list-3 changed + m3 m2 -"); }));
  // The events name the ids that were asked for, not the real difference: `never there` is listed
  // as removed and m2 as added a second time.
  const std::vector<std::string> changes = {"list-3 changed + m1 m2 -", "list-3 changed + - m1 never there",
                                            "list-3 changed + m3 m2 -"};
  // The events are gathered in order and compared as a whole, which also catches a change reported
  // twice or out of turn.
  std::vector<std::string> seen;
  for (const auto& e : desk->events()) {
    if (e.rfind("list-3 changed", 0) == 0) seen.push_back(e);
  }
  EXPECT_EQ(changes, seen);

  // The second host reads every list as the first one left it.
  Hux::CStringW id;
  // One id variable serves all the fetches, because the answers are recognised by the list number
  // in the event and not by the request id.
  ASSERT_EQ(0, laptop->client().FetchStoredList0(&id));
  ASSERT_EQ(0, laptop->client().FetchStoredList1(&id));
  ASSERT_EQ(0, laptop->client().FetchStoredList2(&id));
  ASSERT_EQ(0, laptop->client().FetchStoredList3(&id));
  ASSERT_EQ(0, laptop->client().FetchStoredValue(&id));
  ASSERT_TRUE(PumpUntil(all, [&] { return laptop->Saw("stored-value [2] [] [7]"); })) << laptop->events().back();
  EXPECT_TRUE(laptop->Saw("stored-list 0 a0"));
  EXPECT_TRUE(laptop->Saw("stored-list 1 s1 Grüße <&>"));
  EXPECT_TRUE(laptop->Saw("stored-list 2 g1"));
  EXPECT_TRUE(laptop->Saw("stored-list 3 m2 m3 (2)"));

  // Another account has lists of its own.
  ASSERT_EQ(0, bob->client().FetchStoredList1(&id));
  // Bob's expected line has no ids after the list number, although alice's list 1 holds two by
  // now.
  ASSERT_TRUE(PumpUntil(all, [&] { return bob->Saw("stored-list 1"); }));

  // Nothing to change, or no connection: refused at once with no request.
  EXPECT_EQ(qvx_xmpp::kXmppBadInput, client.AddToStoredList3(Ids({u""}), &id));
  // The same variable was handed to the earlier fetches, so the refused call has to clear it and
  // not just leave it untouched.
  EXPECT_TRUE(id.IsEmpty());
  // Only the laptop goes offline. The bad-input check above ran on the desk, which stays
  // connected, so the two kinds of refusal cannot be confused.
  ASSERT_EQ(0, laptop->client().Disconnect(0));
  EXPECT_EQ(qvx_xmpp::kXmppNotLoggedIn, laptop->client().FetchStoredList1(&id));
  EXPECT_EQ(qvx_xmpp::kXmppNotLoggedIn, laptop->client().RemoveFromStoredList3(Ids({u"m2"}), &id));
}

// This reader is more lenient than the stored-list one: a private-storage query without the named
// element counts as nothing stored and succeeds, where the stored-list reader fails.
TEST(PrivateStoreAnswerTest, ReadsTheNamedElementOfItsNamespace) {
  struct Case {
    const char* what;
    std::string stanza;
    bool ok;
    // Attributes are written in key order, not in the order of the stanza, so `v='r1' type='mute'`
    // is expected as `[type=mute v=r1]`.
    std::string read;  // values, then each entry in brackets
  } cases[] = {
      {"values and entries in order, the blank text skipped",
       PrivateAnswer("<mucnotify xmlns='kelu:notify:mucnotify' at='1'><item v='r1' type='mute'/> <item v='r2'/></mucnotify>"),
       true, "at=1 [type=mute v=r1] [v=r2]"},
      {"never stored: the empty element", PrivateAnswer("<mucnotify xmlns='kelu:notify:mucnotify'/>"), true, ""},
      {"another element only: nothing stored under this one",
       PrivateAnswer("<mucnotify xmlns='kelu:notify:dnd' s='1'><item v='x'/></mucnotify>"), true, ""},
      {"no private-storage query", "<iq type='result' id='a'><mucnotify xmlns='kelu:notify:mucnotify' a='1'/></iq>",
       false, ""},
      {"not XML", "<iq type='result'", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvx_xmpp::PrivateStoreFetchedGroup group;
    group.values["left"] = "over";
    EXPECT_EQ(c.ok, qvx_xmpp::ReadPrivateStoreAnswer(c.stanza, "mucnotify", "kelu:notify:mucnotify", &group));
    std::string read;
    for (const auto& [k, v] : group.values) read += (read.empty() ? "" : " ") + k + "=" + v;
    for (const auto& item : group.items) {
      std::string entry;
      for (const auto& [k, v] : item) entry += (entry.empty() ? "" : " ") + k + "=" + v;
      read += (read.empty() ? "[" : " [") + entry + "]";
    }
    EXPECT_EQ(c.read, read);
  }
}

// The completion hook does nothing here, since the tests take the outcome from the peer's recorded
// events.
struct StoreBatch : qvx_xmpp::BatchPSStoreRequest {
  int OnComplete() override { return 0; }
};
struct FetchBatch : qvx_xmpp::BatchPSFetchRequest {
  int OnComplete() override { return 0; }
};

// One inner store request on the channel settings' element, as the sync service builds it.
qvx_xmpp::PSStoreRequest* ChannelStore(int32_t code, const char* text, std::vector<qvx_xmpp::PSValueMap> entries) {
  auto* inner = new qvx_xmpp::PSStoreRequest;
  inner->element = "mucnotify";
  inner->key = "kelu:notify:mucnotify";
  // The operation is given twice, as a code and as a word, so callers have to pass a matching
  // pair.
  inner->operationCode = code;
  inner->operationText = text;
  inner->entries = std::move(entries);
  return inner;
}

TEST_F(StoredListsTest, BatchedStoresChangeEntriesInOrderAndTheSecondHostFetchesThem) {
  auto desk = LoggedIn("alice@localhost", "alice-pass", "desk");
  auto laptop = LoggedIn("alice@localhost", "alice-pass", "laptop");
  const std::vector<ChatPeer*> all = {desk.get(), laptop.get()};
  qvx_xmpp::IQVXXmppClient& client = desk->client();

  // Two batches sent back to back: the second reads what the first wrote. In the second, the add, the removal
  // and the update change one element in their order.
  StoreBatch first, second;
  first.nameSpace = second.nameSpace = "kelu:iq:notify";
  first.requests = {
      ChannelStore(qvx_xmpp::kPSStoreAdd, "add", {{{"v", "r1"}, {"type", "2"}}, {{"v", "r2"}, {"type", "0"}}})};
  // Entries are matched by `v`. The first batch leaves r1 with type 2 and r2 with type 0. This one
  // appends r3, drops r1, ignores the entry that was never there and sets r2 to type 1 in its
  // place, which leaves r2 then r3, both with type 1.
  second.requests = {ChannelStore(qvx_xmpp::kPSStoreAdd, "add", {{{"v", "r3"}, {"type", "1"}}}),
                     ChannelStore(qvx_xmpp::kPSStoreRemove, "remove", {{{"v", "r1"}}, {{"v", "never there"}}}),
                     ChannelStore(qvx_xmpp::kPSStoreUpdate, "update", {{{"v", "r2"}, {"type", "1"}}})};
  Hux::CStringW firstId, secondId;
  ASSERT_EQ(0, client.RunBatchPSStore(&first, &firstId));
  ASSERT_EQ(0, client.RunBatchPSStore(&second, &secondId));
  ASSERT_TRUE(PumpUntil(all, [&] { return desk->Saw("ps-result " + Hux::ToUtf8String(secondId) + " 0"); }));
  EXPECT_TRUE(desk->Saw("ps-result " + Hux::ToUtf8String(firstId) + " 0"));

  // The second host reads the element as one request does and as a batch of two, one of them never stored.
  qvx_xmpp::PSFetchRequest single;
  single.element = "mucnotify";
  single.key = "kelu:notify:mucnotify";
  FetchBatch batch;
  auto* channels = new qvx_xmpp::PSFetchRequest;
  channels->element = "mucnotify";
  channels->key = "kelu:notify:mucnotify";
  auto* never = new qvx_xmpp::PSFetchRequest;
  never->element = "nothing";
  never->key = "kelu:notify:nothing";
  // The element never stored comes first, so its empty group stands before the bar in the expected
  // line. This shows that the groups follow the order of the requests.
  batch.requests = {never, channels};
  Hux::CStringW singleId, batchId;
  ASSERT_EQ(0, laptop->client().RunPSFetch(&single, &singleId));
  ASSERT_EQ(0, laptop->client().RunBatchPSFetch(&batch, &batchId));
  const std::string entries = " [type=1] [v=r2] [type=1] [v=r3]";
  ASSERT_TRUE(PumpUntil(all, [&] { return laptop->Saw("ps-fetched " + Hux::ToUtf8String(batchId) + " |" + entries); }))
      << laptop->events().back();
  EXPECT_TRUE(laptop->Saw("ps-fetched " + Hux::ToUtf8String(singleId) + entries));

  // A request naming no element, or no connection: refused at once with no request id.
  StoreBatch nameless;
  nameless.requests = {ChannelStore(qvx_xmpp::kPSStoreAdd, "add", {{{"v", "r4"}}})};
  // The element name stays set; an empty key is enough to have the whole batch refused.
  nameless.requests[0]->key.clear();
  Hux::CStringW id = u"left over";
  EXPECT_EQ(qvx_xmpp::kXmppBadInput, client.RunBatchPSStore(&nameless, &id));
  EXPECT_TRUE(id.IsEmpty());
  ASSERT_EQ(0, laptop->client().Disconnect(0));
  // The batch is empty as well, yet the missing connection is what must be reported.
  FetchBatch unsent;
  EXPECT_EQ(qvx_xmpp::kXmppNotLoggedIn, laptop->client().RunBatchPSFetch(&unsent, &id));
}

}  // namespace
}  // namespace xmpp_server_test
