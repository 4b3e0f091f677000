// The web service's history reply: stanzas stored as history, and one report per session of the ids stored.

#include <string>

#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

constexpr int kOk = CKeluMessenger::kHistoryQuerySuccess;

// The sender gets the resource "/r" while the expected reports name the bare address, so the tests
// also cover stripping it. Attributes use single quotes so that a stanza fits into a JSON string
// without escaping.
std::string Stanza(const std::string& id, const std::string& from = "peer@kelu.example") {
  return "<message type='chat' id='" + id + "' from='" + from + "/r' to='me@kelu.example'><body>b " + id +
         "</body><klext t='1700000000000'/></message>";
}

// A JSON string literal of the stanza (its quotes are single).
std::string J(const std::string& stanza) { return "\"" + stanza + "\""; }

class HistoryReplyTest : public MessengerTest {
 protected:
  // Feeds one reply and gives back the "query" reports alone, in the order they were made. The log
  // is emptied first, so earlier rows and the sign-in do not show up, and a null json reaches the
  // messenger as a null pointer.
  std::vector<std::string> Reply(int code, const char* json) {
    ui_.calls.clear();
    if (json) {
      const Hux::CStringA text(json);
      messenger_->OnQueryMessagesReply(u"r1", code, &text);
    } else {
      messenger_->OnQueryMessagesReply(u"r1", code, nullptr);
    }
    std::vector<std::string> reports;
    for (const auto& c : ui_.calls) {
      if (c.rfind("query ", 0) == 0) reports.push_back(c);
    }
    return reports;
  }
};

TEST_F(HistoryReplyTest, ReplyTable) {
  SignIn();
  KnowPeer();
  // The id m-1 comes twice in the same session and must appear once in the report, which then
  // reads "m-1 m-2".
  const std::string peerOk = "{\"session\":\"peer@kelu.example\",\"messages\":[" + J(Stanza("m-1")) + "," +
                             J(Stanza("m-2")) + "," + J(Stanza("m-1")) + "]}";
  const std::string refusedA =
      "{\"session\":\"a@kelu.example\",\"messages\":[" + J(Stanza("nodash", "a@kelu.example")) + "]}";
  const std::string refusedB =
      "{\"session\":\"b@kelu.example\",\"messages\":[" + J(Stanza("nodash2", "b@kelu.example")) + "]}";
  // Session b stands before a in the reply, yet the reports are expected as a, then b. The order
  // is that of the session names and not that of the reply.
  const std::string twoRefused = "[" + refusedB + "," + refusedA + "]";
  // Session a stores nothing and peer stores two messages. As soon as one session stored
  // something, the empty ones are left out of the reports.
  const std::string secondStores = "[" + refusedA + "," + peerOk + "]";
  const std::string stringMessages = "[{\"session\":\"a@kelu.example\",\"messages\":\"" + std::string("x") + "\"}]";
  const std::string oneOk = "[" + peerOk + "]";
  // The entry with a number as session is skipped whole, so m-7 is not stored. In the last entry
  // the 5 and the object are passed over, and m-8 behind them still counts.
  const std::string nonStrings = "[{\"session\":7,\"messages\":[" + J(Stanza("m-7")) +
                                 "]}, 3, {\"session\":\"peer@kelu.example\","
                                 "\"messages\":[5, {\"a\":1}, " +
                                 J(Stanza("m-8")) + "]}]";
  const std::string badUtf8 = "[{\"session\":\"p\xFF@kelu.example\",\"messages\":[]}]";
  std::string deep(100, '[');
  deep += std::string(100, ']');
  // The text is well-formed JSON with one string of 17 MiB, that is 17 times 1,048,576 characters,
  // so its size and not its syntax is what this row is about.
  std::string huge = "[" + J(std::string(17u << 20, 'x')) + "]";
  struct Case {
    const char* what;
    int code;
    const char* json;
    std::vector<std::string> expected;
  };
  // The rows keep pointers into the strings built above, which must therefore live as long as the
  // table. The rows also run against one messenger, so what one row stores is still there for the
  // next.
  const Case cases[] = {
      {"failure code", 100000201, oneOk.c_str(), {"query 100000201 r1  [ ]"}},
      {"no reply", kOk, nullptr, {"query 100000200 r1  [ ]"}},
      {"not json", kOk, "[{", {"query 100000200 r1  [ ]"}},
      {"object root", kOk, "{\"session\":\"x\"}", {"query 100000200 r1  [ ]"}},
      {"null root", kOk, "null", {"query 100000200 r1  [ ]"}},
      {"empty array", kOk, "[]", {"query 100000200 r1  [ ]"}},
      {"too deep", kOk, deep.c_str(), {"query 100000200 r1  [ ]"}},
      {"too large", kOk, huge.c_str(), {"query 100000200 r1  [ ]"}},
      {"all refused: each session once, in order",
       kOk,
       twoRefused.c_str(),
       {"query 100000200 r1 a@kelu.example [ ]", "query 100000200 r1 b@kelu.example [ ]"}},
      {"only the storing session", kOk, secondStores.c_str(), {"query 100000200 r1 peer@kelu.example [ m-1 m-2 ]"}},
      {"messages not an array: at once and at the end",
       kOk,
       stringMessages.c_str(),
       {"query 100000200 r1 a@kelu.example [ ]", "query 100000200 r1 a@kelu.example [ ]"}},
      {"non-string members are skipped", kOk, nonStrings.c_str(), {"query 100000200 r1 peer@kelu.example [ m-8 ]"}},
      {"bad utf-8 session", kOk, badUtf8.c_str(), {"query 100000200 r1 p\xEF\xBF\xBD@kelu.example [ ]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.code, c.json), c.expected) << c.what;
  // Stored as history: once each, and never announced as new.
  ASSERT_NE(Data().FindMessage(kPeer, u"m-1"), nullptr);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-7"), nullptr);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
}

TEST_F(HistoryReplyTest, WithoutAListenerTheMessagesAreStoredAllTheSame) {
  SignIn();
  KnowPeer();
  // Storing must not hang on reporting: with nobody to tell, the message still has to land in the
  // store. The log is emptied after this, so the final check covers the reply alone.
  messenger_->SetMsgUI(nullptr);
  ui_.calls.clear();
  const std::string json = "[{\"session\":\"peer@kelu.example\",\"messages\":[" + J(Stanza("m-3")) + "]}]";
  const Hux::CStringA text(json.c_str());
  messenger_->OnQueryMessagesReply(u"r1", kOk, &text);
  EXPECT_NE(Data().FindMessage(kPeer, u"m-3"), nullptr);
  EXPECT_TRUE(ui_.calls.empty());
}

}  // namespace
}  // namespace messenger_test
