/*
 * Drives the call-out client against a scripted transport, so no network is used and the test
 * itself steps the timers. MakeCall makes the client ask the socket factory for a socket, whose
 * connects, sends and closes land in a shared log. The test then plays the server: OnConnected
 * answers the connect, encoded packets go in through OnData, OnClosed drops the connection, and
 * loop.RunFor lets the pauses and deadlines pass. What the client reports is collected by a
 * recording sink and compared as whole lists. The order matters: Init, then MakeCall, then
 * connect, then the registration answer, before a call is sent.
 */
#include "callout/call_manager_client.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hux/log.h"
#include "manual_loop.h"
#include "scoped_random.h"

namespace callout {
namespace {

// A transport whose connects are answered by the test.
struct SocketLog {
  std::vector<std::string> remotes;
  // An address that is not listed connects with 0, which only means the attempt has started; the
  // test still has to call OnConnected. A listed nonzero value fails inside connect itself, before
  // MakeCall returns.
  std::map<std::string, int> refuseAtOnce;  // address -> connect result
  std::vector<std::vector<uint8_t>> sent;
  int closes = 0;
};

class ScriptedSocket : public qvx::async_socket_it {
 public:
  explicit ScriptedSocket(SocketLog* log) : log_(log) {}
  int connect(const std::string& remote, qvx::async_socket_sink_it*, uint32_t timeoutMs,
              const std::vector<qvx::proxy_entry>&) override {
    EXPECT_EQ(timeoutMs, 10000u);
    log_->remotes.push_back(remote);
    auto it = log_->refuseAtOnce.find(remote);
    return it == log_->refuseAtOnce.end() ? 0 : it->second;
  }
  int send(const qvx::msg_db_t* db, int) override {
    // The bytes are copied because the log is read long after the client's buffer may have been
    // released.
    log_->sent.emplace_back(db->data(), db->data() + db->size());
    return 0;
  }
  void close(int) override { ++log_->closes; }

 private:
  SocketLog* log_;
};

struct Status {
  int callId;
  int code;
  std::string address;
  // Lets EXPECT_EQ compare whole status lists, so order, count and address are checked together.
  bool operator==(const Status&) const = default;
};

class RecordingSink : public CallManagerClientSink {
 public:
  std::vector<Status> statuses;
  void OnCallOutStatus(int callId, int code, const std::string& address) override {
    statuses.push_back({callId, code, address});
  }
  bool GetProxiesForUrl(const std::string&, std::vector<ProxyServerInfo>&) override { return false; }
};

class CallManagerClientTest : public ::testing::Test {
 protected:
  // The factory captures the fixture, so TearDown must remove it before the fixture goes away.
  // Each new socket replaces last, which is why the tests read last again after every reconnect
  // instead of keeping a copy.
  void SetUp() override {
    qvx::set_async_socket_factory([this] {
      auto s = std::make_shared<ScriptedSocket>(&log);
      last = s.get();
      return s;
    });
  }
  void TearDown() override { qvx::set_async_socket_factory(nullptr); }

  // No shuffle: rand() draws 0 every time.
  void InitClient(std::vector<CallOutServerEntry> primary, std::vector<CallOutServerEntry> secondary) {
    // Each draw of 0 picks the first of the entries still left, so servers are tried in the order
    // the test lists them. The ASSERT below leaves only this helper when it fails, not the calling
    // test.
    hux_test::ScopedRandom noShuffle({0, 0, 0, 0, 0, 0});
    ASSERT_EQ(client.Init(primary, secondary, &sink), 0);
  }

  static qvx::msg_db_t* Buffer(const CallPDUBase& pdu) { return EncodeToBuffer(pdu); }
  // Sends a packet through the real encoder and the client's own decoding, as if it came in on the
  // newest socket. The client must accept it with 0, and the helper releases the buffer itself
  // afterwards.
  void Deliver(const CallPDUBase& pdu) {
    qvx::msg_db_t* db = Buffer(pdu);
    EXPECT_EQ(client.OnData(db, last), 0);
    db->release();
  }
  // The first byte of a packet is its type. An empty packet gives -1, and an index past the end
  // throws from at() instead of reading stray memory.
  int SentType(size_t i) const { return log.sent.at(i).empty() ? -1 : log.sent.at(i)[0]; }
  // Decodes the logged bytes again, so the tests check what was put on the wire and not the
  // client's own record of the call.
  CallMakeCall SentCall(size_t i) const {
    qvx::msg_db_t* db = qvx::msg_db_t::from_bytes(log.sent.at(i).data(), log.sent.at(i).size());
    CallMakeCall call;
    PduReader reader(db);
    EXPECT_EQ(call.Decode(reader, false), 0);
    db->release();
    return call;
  }
  static CallOutRequestRecord Dial(const std::string& text2) {
    CallOutRequestRecord r;
    r.callType = 1;
    r.text2 = text2;
    r.text4 = "123456789";
    r.text5 = "secret";
    return r;
  }

  // Connects, registers and counts the calls that went out on this connection.
  int RegisterAndCountCalls() {
    // Taken before OnConnected, so the scan covers the registration packet as well; it is skipped
    // by its type and only the calls are counted.
    const size_t before = log.sent.size();
    client.OnConnected(0, last);
    Deliver(CallClientRegisterRes(0));
    int calls = 0;
    for (size_t i = before; i < log.sent.size(); ++i) calls += SentType(i) == kTypeMakeCall;
    return calls;
  }

  // Members are destroyed in reverse order, so the client goes first, while the loop, log and sink
  // it may still use are alive. Keep the client last.
  hux_test::ManualLoop loop;
  SocketLog log;
  // Does not own the socket: the factory hands the only shared_ptr to the client's side, so this
  // is valid only as long as that side keeps the socket.
  ScriptedSocket* last = nullptr;
  RecordingSink sink;
  CallManagerClient client;
};

TEST_F(CallManagerClientTest, InitNeedsASinkAndAServer) {
  EXPECT_EQ(client.Init({}, {}, &sink), kCallOutNoServer);
  EXPECT_EQ(client.Init({{"a", "a"}}, {}, nullptr), kCallOutNoServer);
  hux_test::ScopedRandom draws({1, 0, 0});
  ASSERT_EQ(client.Init({{"a", "a"}, {"b", "b"}, {"c", "c"}}, {}, &sink), 0);
  // k = 1 % 3 takes b, then c moves into its place; k = 0 % 2 takes a, then c.
  std::vector<CallOutServerEntry> expected{{"b", "b"}, {"a", "a"}, {"c", "c"}};
  EXPECT_EQ(client.primary(), expected);
}

TEST_F(CallManagerClientTest, ACallRegistersThenGoesOutAndReportsEveryStatus) {
  InitClient({{"srv-a", "a.example"}}, {});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("5551234"), id), 0);
  EXPECT_EQ(id, 1);
  // An address without a port gets 443; one with a port, such as s1:8443 in the failover test,
  // keeps it.
  EXPECT_EQ(log.remotes, (std::vector<std::string>{"SSL|RLB|PKG://a.example:443"}));
  EXPECT_TRUE(log.sent.empty()) << "nothing before the connection is up";
  client.OnConnected(0, last);
  ASSERT_EQ(log.sent.size(), 1u);
  EXPECT_EQ(SentType(0), kTypeRegister);
  // The first text of an entry is the name sent at registration, here with its length 5 in front;
  // the second text is the address to connect to and the one shown in status reports.
  EXPECT_EQ(log.sent[0], (std::vector<uint8_t>{6, 1, 0, 0, 0, 5, 's', 'r', 'v', '-', 'a'}));
  Deliver(CallClientRegisterRes(0));
  ASSERT_EQ(log.sent.size(), 2u);
  CallMakeCall call = SentCall(1);
  EXPECT_EQ(call.callId, 1);
  EXPECT_EQ(call.call.text2, "5551234");
  EXPECT_EQ(call.call.text4, "123456789");

  Deliver(CallMakeCallResult(1, 1));
  Deliver(CallMakeCallResult(1, 50));
  Deliver(CallMakeCallResult(7, 50));  // not pending: no report
  Deliver(CallMakeCallResult(1, 0));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{1, 1, "a.example"}, {1, 50, "a.example"}, {1, 0, "a.example"}}));
  ASSERT_EQ(client.pending().size(), 1u) << "an ended call stays until the next connection change";
  EXPECT_EQ(client.pending()[0].status, 0);

  // A reconnect sends only the open call again.
  int id2 = 0;
  // Making this call drops the one that ended with 0, so the single entry left is call 2. The
  // result that follows ends it and leaves the list empty.
  ASSERT_EQ(client.MakeCall(Dial("777"), id2), 0);
  EXPECT_EQ(id2, 2);
  EXPECT_EQ(client.pending().size(), 1u);
  Deliver(CallMakeCallResult(2, 150));
  EXPECT_TRUE(client.pending().empty()) << "a code from 100 up forgets the call at once";
  EXPECT_EQ(sink.statuses.back(), (Status{2, 150, "a.example"}));
}

TEST_F(CallManagerClientTest, FailoverTriesEachPrimaryOnceAndEachSecondaryTwiceThenReports100) {
  InitClient({{"p1", "p1"}, {"p2", "p2"}}, {{"s1", "s1:8443"}});
  for (const char* r : {"SSL|RLB|PKG://p1:443", "SSL|RLB|PKG://p2:443", "SSL|RLB|PKG://s1:8443"})
    log.refuseAtOnce[r] = 1;
  int id = 0;
  // Refusals inside connect are handled without a pause: the client walks all four places (p1, p2,
  // s1, s1) before MakeCall returns, though the loop never runs.
  EXPECT_EQ(client.MakeCall(Dial("1"), id), kCallOutNoServer);
  EXPECT_EQ(id, 1) << "the call id is handed out with 100";
  EXPECT_EQ(log.remotes, (std::vector<std::string>{"SSL|RLB|PKG://p1:443", "SSL|RLB|PKG://p2:443",
                                                   "SSL|RLB|PKG://s1:8443", "SSL|RLB|PKG://s1:8443"}));

  // The same order when the failures come later, through the connect callback, each after the back-off's
  // pause; then 100 to the open call.
  log.refuseAtOnce.clear();
  log.remotes.clear();
  // A second Init on the same client starts the server order again but not the call ids: the next
  // call gets 2, as the status below shows.
  InitClient({{"p1", "p1"}, {"p2", "p2"}}, {{"s1", "s1:8443"}});
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  for (uint32_t pause : {1000u, 2000u, 4000u}) {
    client.OnConnected(1, last);
    loop.RunFor(pause);
  }
  // Still empty after the first half too: a call that fails inside MakeCall is told through the
  // return value alone, not through the sink as well.
  EXPECT_TRUE(sink.statuses.empty());
  // The fourth failure uses up the last place, so 100 is reported at once, without another pause.
  client.OnConnected(1, last);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{2, 100, "s1:8443"}}));
  EXPECT_TRUE(client.pending().empty());
  EXPECT_EQ(log.remotes, (std::vector<std::string>{"SSL|RLB|PKG://p1:443", "SSL|RLB|PKG://p2:443",
                                                   "SSL|RLB|PKG://s1:8443", "SSL|RLB|PKG://s1:8443"}));
}

TEST_F(CallManagerClientTest, ARejectedRegistrationMovesOnAndResendsOpenCalls) {
  InitClient({{"p1", "p1"}, {"p2", "p2"}}, {});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  client.OnConnected(0, last);
  Deliver(CallClientRegisterRes(1));
  loop.RunFor(kFirstResendPauseMs);
  ASSERT_EQ(log.remotes.size(), 2u);
  EXPECT_EQ(log.remotes[1], "SSL|RLB|PKG://p2:443");
  client.OnConnected(0, last);
  Deliver(CallClientRegisterRes(0));
  // Three packets: the registration at p1, the registration at p2, then the call. Nothing but the
  // registration went to p1, because calls wait for an answer of 0.
  ASSERT_EQ(log.sent.size(), 3u);
  EXPECT_EQ(SentCall(2).callId, 1);
  // A dropped connection re-sends the call on the next server, after the next, longer pause.
  client.OnClosed(5, last);
  loop.RunFor(2 * kFirstResendPauseMs);
  ASSERT_EQ(log.remotes.size(), 3u);
  client.OnConnected(0, last);
  Deliver(CallClientRegisterRes(0));
  EXPECT_EQ(SentCall(log.sent.size() - 1).callId, 1);
}

TEST_F(CallManagerClientTest, RcSelectsTheServerAndIsCutFromTheNumber) {
  // Name and address differ here to show which is used: rc is matched against the address srv7,
  // while the registration carries the name s7. The primary p1 is passed over.
  InitClient({{"p1", "p1"}}, {{"s7", "srv7"}});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("12345;rc=srv7;ext=9"), id), 0);
  EXPECT_EQ(log.remotes.back(), "SSL|RLB|PKG://srv7:443");
  client.OnConnected(0, last);
  EXPECT_EQ(log.sent.back(), (std::vector<uint8_t>{6, 1, 0, 0, 0, 2, 's', '7'}));
  Deliver(CallClientRegisterRes(0));
  EXPECT_EQ(SentCall(log.sent.size() - 1).call.text2, "12345;ext=9");

  EXPECT_EQ(client.MakeCall(Dial("999;rc=nowhere"), id), kCallOutUnknownRcServer);
  ASSERT_EQ(client.MakeCall(Dial("999;rc=p1"), id), 0);
  EXPECT_EQ(id, 2) << "110 used up no id";
  EXPECT_EQ(log.remotes.back(), "SSL|RLB|PKG://p1:443");

  struct Split {
    const char* dial;
    const char* number;
    const char* rc;
  };
  // The rc value ends at the next semicolon and the rest is kept with its separator: "1;rc=a;b;c"
  // gives the number "1;b;c" and the rc "a".
  for (const Split& s : {Split{"12345", "12345", ""}, Split{"12345;rc=a", "12345", "a"},
                         Split{"1;rc=a;b;c", "1;b;c", "a"}, Split{";rc=", "", ""}}) {
    std::string number, rc;
    SplitDialString(s.dial, number, rc);
    EXPECT_EQ(number, s.number) << s.dial;
    EXPECT_EQ(rc, s.rc) << s.dial;
  }
}

TEST_F(CallManagerClientTest, AHundredPendingCallsRefuseTheNextWith105) {
  InitClient({{"p1", "p1"}}, {});
  int id = 0;
  // No connect is answered and no time passes, so all hundred calls stay pending.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  EXPECT_EQ(client.MakeCall(Dial("1"), id), kCallOutTooManyPending);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(client.CancelCall(100), 0);
  EXPECT_EQ(client.MakeCall(Dial("1"), id), 0);
  // The refused call used up no id, and the id of the cancelled call is not given out again: 101
  // follows 100.
  EXPECT_EQ(id, 101);
}

TEST_F(CallManagerClientTest, CancelSendsOnlyWhenRegistered) {
  InitClient({{"p1", "p1"}}, {});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  EXPECT_EQ(client.CancelCall(42), kCallOutNotPending);
  EXPECT_EQ(client.CancelCall(id), 0);
  // Before registration the server knows nothing of the call, so cancelling only removes it from
  // the pending list.
  EXPECT_TRUE(log.sent.empty());
  ASSERT_EQ(client.MakeCall(Dial("2"), id), 0);
  client.OnConnected(0, last);
  Deliver(CallClientRegisterRes(0));
  EXPECT_EQ(client.CancelCall(id), 0);
  // This is the second call, so the packet ends with id 2. The caller asked for the end itself,
  // hence no status is reported.
  EXPECT_EQ(log.sent.back(), (std::vector<uint8_t>{4, 1, 0, 0, 0, 2}));
  EXPECT_TRUE(sink.statuses.empty());
  EXPECT_EQ(client.OnData(nullptr, last), kPduError);
}

// A server that drops the connection after each call would have the callee rung again and again.
TEST_F(CallManagerClientTest, ACallIsSentAgainAtMostThreeTimesWithDoublingPauses) {
  struct Case {
    int closeCode;
    std::vector<CallOutServerEntry> secondary;
  };
  // The first case closes cleanly after registration, and the client goes back to its single
  // server. The second has five places, p1 once and s1 and s2 twice each, so it is the limit on
  // resends that ends the call and not the end of the list.
  for (const Case& c : {Case{0, {}}, Case{5, {{"s1", "s1"}, {"s2", "s2"}}}}) {
    SCOPED_TRACE(c.closeCode);
    sink.statuses.clear();
    InitClient({{"p1", "p1"}}, c.secondary);
    int id = 0;
    ASSERT_EQ(client.MakeCall(Dial("5551234"), id), 0);
    int sends = RegisterAndCountCalls();
    for (uint32_t pause : {1000u, 2000u, 4000u}) {
      const size_t connects = log.remotes.size();
      client.OnClosed(c.closeCode, last);
      // Stopping 1 ms short and then running 1 ms more pins the pause exactly; a single
      // RunFor(pause) would also pass if the client reconnected too early.
      loop.RunFor(pause - 1);
      EXPECT_EQ(log.remotes.size(), connects) << "no new connection before " << pause << " ms";
      loop.RunFor(1);
      ASSERT_EQ(log.remotes.size(), connects + 1);
      sends += RegisterAndCountCalls();
    }
    // One first send plus one after each of the three pauses makes four.
    EXPECT_EQ(sends, 1 + kMaxCallResends);
    const size_t connects = log.remotes.size();
    client.OnClosed(c.closeCode, last);
    // Far longer than another doubled pause would be, so a late reconnect or a second report would
    // show up here.
    loop.RunFor(60000);
    EXPECT_EQ(log.remotes.size(), connects) << "the call is not sent a fifth time";
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0].callId, id);
    EXPECT_EQ(sink.statuses[0].code, kCallOutNoServer);
    EXPECT_TRUE(client.pending().empty());
  }
}

// The back-off counts the losses since the last call was made: a new call starts it afresh.
TEST_F(CallManagerClientTest, ANewCallStartsTheBackOffAfresh) {
  InitClient({{"p1", "p1"}}, {});
  int first = 0, second = 0;
  ASSERT_EQ(client.MakeCall(Dial("5551234"), first), 0);
  RegisterAndCountCalls();
  for (uint32_t pause : {1000u, 2000u}) {
    client.OnClosed(0, last);
    loop.RunFor(pause);
    RegisterAndCountCalls();
  }
  ASSERT_EQ(client.MakeCall(Dial("5555678"), second), 0);
  RegisterAndCountCalls();
  // Two losses came before the second call. Were they still counted, the next pause would be 4000
  // and the connect expected at 1000 would not come.
  for (uint32_t pause : {1000u, 2000u, 4000u}) {
    const size_t connects = log.remotes.size();
    client.OnClosed(0, last);
    loop.RunFor(pause - 1);
    EXPECT_EQ(log.remotes.size(), connects) << "no new connection before " << pause << " ms";
    loop.RunFor(1);
    ASSERT_EQ(log.remotes.size(), connects + 1) << "a new connection at " << pause << " ms";
    RegisterAndCountCalls();
  }
}

TEST_F(CallManagerClientTest, ACallTheServerSaysNothingAboutEndsWith100AfterTheDeadline) {
  enum Stage { kNoRegistrationAnswer, kNoCallAnswer, kProgress };
  for (Stage stage : {kNoRegistrationAnswer, kNoCallAnswer, kProgress}) {
    SCOPED_TRACE(stage);
    sink.statuses.clear();
    InitClient({{"p1", "p1"}}, {});
    int id = 0;
    ASSERT_EQ(client.MakeCall(Dial("5551234"), id), 0);
    client.OnConnected(0, last);
    if (stage != kNoRegistrationAnswer) Deliver(CallClientRegisterRes(0));
    // No time has passed since MakeCall, so the deadline falls at the same moment in all three
    // stages.
    if (stage == kProgress) Deliver(CallMakeCallResult(id, 2));
    const size_t before = sink.statuses.size();
    const int closes = log.closes;
    loop.RunFor(kAnswerDeadlineMs - 1);
    EXPECT_EQ(sink.statuses.size(), before);
    // Counted just before the deadline, so the registration and the call are already included and
    // the next packet must be the cancel.
    const size_t sent = log.sent.size();
    loop.RunFor(1);
    EXPECT_EQ(sink.statuses.size(), before + 1) << "a status, then silence: the call still ends";
    EXPECT_EQ(sink.statuses.back(), (Status{id, kCallOutNoServer, "p1"}));
    EXPECT_TRUE(client.pending().empty());
    EXPECT_EQ(log.closes, closes + 1) << "the silent server's connection is closed";
    if (stage != kNoRegistrationAnswer) {
      ASSERT_EQ(log.sent.size(), sent + 1) << "the server is told to stop the call";
      EXPECT_EQ(SentType(sent), kTypeCancelCall);
    }
  }
  // The deadline can be set.
  sink.statuses.clear();
  InitClient({{"p1", "p1"}}, {});
  client.SetTimings(500, kFirstResendPauseMs);
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  // The connect is never answered here, so the deadline covers a connection that does not come up
  // as well as a silent server.
  loop.RunFor(500);
  EXPECT_EQ(sink.statuses.size(), 1u);
}

// Each status starts the wait for the next again, a call sent again after a new registration waits anew,
// and a call still in progress after the longest ring ends however often the server reports.
TEST_F(CallManagerClientTest, TheDeadlineRunsFromTheLastStatusOrSendAndRingingEnds) {
  InitClient({{"p1", "p1"}}, {});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  RegisterAndCountCalls();
  loop.RunFor(20000);
  // Arrives 20000 ms into the wait. Without a restart the call would end that much earlier than
  // the check below allows.
  Deliver(CallMakeCallResult(id, 2));
  loop.RunFor(kAnswerDeadlineMs - 1);
  EXPECT_EQ(sink.statuses.size(), 1u);
  loop.RunFor(1);
  EXPECT_EQ(sink.statuses.back(), (Status{id, kCallOutNoServer, "p1"}));

  sink.statuses.clear();
  InitClient({{"p1", "p1"}}, {{"s1", "s1"}});
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  RegisterAndCountCalls();
  loop.RunFor(20000);
  client.OnClosed(5, last);
  loop.RunFor(kFirstResendPauseMs);
  ASSERT_EQ(RegisterAndCountCalls(), 1);
  loop.RunFor(kAnswerDeadlineMs - 1);
  EXPECT_TRUE(sink.statuses.empty()) << "sent again: a fresh deadline";
  loop.RunFor(1);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, kCallOutNoServer, "s1"}}));

  sink.statuses.clear();
  InitClient({{"p1", "p1"}}, {});
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  RegisterAndCountCalls();
  for (int i = 0; i < 5; ++i) {
    Deliver(CallMakeCallResult(id, 3));
    loop.RunFor(20000);
  }
  EXPECT_EQ(sink.statuses.size(), 5u);
  EXPECT_EQ(client.pending().size(), 1u);
  // Renews the answer deadline at 100000 ms, so that silence does not end the call before the
  // limit on ringing does.
  Deliver(CallMakeCallResult(id, 3));
  // Five rounds of 20000 ms have passed since MakeCall, so this stops 1 ms short of the longest
  // ring.
  loop.RunFor(kLongestRingMs - 5 * 20000 - 1);
  EXPECT_EQ(client.pending().size(), 1u);
  loop.RunFor(1);
  EXPECT_EQ(sink.statuses.back(), (Status{id, kCallOutNoServer, "p1"}));
  EXPECT_TRUE(client.pending().empty());
}

// Every lost connection counts, a clean close before the registration included: the failover order
// moves on, each attempt waits the back-off's pause, and after three attempts the call ends.
TEST_F(CallManagerClientTest, CleanClosesBeforeRegistrationFollowTheCappedBackOff) {
  InitClient({{"p1", "p1"}, {"p2", "p2"}}, {{"s1", "s1"}, {"s2", "s2"}});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  for (uint32_t pause : {1000u, 2000u, 4000u}) {
    const size_t connects = log.remotes.size();
    client.OnConnected(0, last);
    client.OnClosed(0, last);
    loop.RunFor(pause - 1);
    EXPECT_EQ(log.remotes.size(), connects) << "no new connection before " << pause << " ms";
    loop.RunFor(1);
    ASSERT_EQ(log.remotes.size(), connects + 1);
  }
  // The list has six places, each secondary counting twice, but the limit of three further
  // attempts stops it at four connections.
  EXPECT_EQ(log.remotes, (std::vector<std::string>{"SSL|RLB|PKG://p1:443", "SSL|RLB|PKG://p2:443",
                                                   "SSL|RLB|PKG://s1:443", "SSL|RLB|PKG://s2:443"}));
  EXPECT_TRUE(sink.statuses.empty());
  client.OnConnected(0, last);
  client.OnClosed(0, last);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, kCallOutNoServer, "s2"}}));
  loop.RunFor(60000);
  EXPECT_EQ(log.remotes.size(), 4u);

  // One server that closes cleanly has failed the call: no second connection.
  sink.statuses.clear();
  log.remotes.clear();
  // With one primary and no secondary there is a single place. A close before registration uses it
  // up, unlike a close after registration, which is followed by a reconnect to the same server.
  InitClient({{"p1", "p1"}}, {});
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  client.OnConnected(0, last);
  client.OnClosed(0, last);
  loop.RunFor(60000);
  EXPECT_EQ(log.remotes.size(), 1u);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, kCallOutNoServer, ""}}));
}

TEST_F(CallManagerClientTest, CodesBelowZeroAreNotStatusesAndExactly100EndsTheCall) {
  InitClient({{"p1", "p1"}}, {});
  int id = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), id), 0);
  RegisterAndCountCalls();
  Hux::SetLogCapture(true);
  // Deliver also checks that OnData returns 0: a negative code is logged and passed over, but the
  // packet itself is not an error.
  for (int code : {-7, -1, INT32_MIN}) Deliver(CallMakeCallResult(id, code));
  EXPECT_NE(Hux::TakeCapturedLog().find("sent code -7"), std::string::npos);
  Hux::SetLogCapture(false);
  EXPECT_TRUE(sink.statuses.empty());
  ASSERT_EQ(client.pending().size(), 1u);
  // A call that has had no accepted status reads 100, so a pending entry with 100 has not ended.
  EXPECT_EQ(client.pending()[0].status, 100);
  Deliver(CallMakeCallResult(id, 100));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 100, "p1"}}));
  EXPECT_TRUE(client.pending().empty()) << "100 ends the call at once";
  // Runs out the answer deadline to show that the ended call is not reported a second time.
  loop.RunFor(kAnswerDeadlineMs);
  EXPECT_EQ(sink.statuses.size(), 1u);
}

// A call that ended with 0 is neither sent again after a new registration nor reported when every server
// has failed; the open call beside it is.
TEST_F(CallManagerClientTest, AFinishedCallIsNeitherSentAgainNorReportedAtExhaustion) {
  InitClient({{"p1", "p1"}, {"p2", "p2"}}, {});
  int first = 0, second = 0;
  ASSERT_EQ(client.MakeCall(Dial("1"), first), 0);
  ASSERT_EQ(client.MakeCall(Dial("2"), second), 0);
  RegisterAndCountCalls();
  Deliver(CallMakeCallResult(first, 0));
  Deliver(CallClientRegisterRes(1));  // the server moves us on: the next server, the open calls again
  loop.RunFor(kFirstResendPauseMs);
  const size_t before = log.sent.size();
  // Both calls were sent on the first connection; only the open one goes out again.
  EXPECT_EQ(RegisterAndCountCalls(), 1);
  EXPECT_EQ(SentCall(log.sent.size() - 1).callId, second);
  ASSERT_GT(log.sent.size(), before);
  // Removes the earlier report of 0 for the first call, so the final list shows only what the
  // remaining failures cause: one 100, for the second call.
  sink.statuses.clear();
  Deliver(CallClientRegisterRes(1));
  loop.RunFor(2 * kFirstResendPauseMs);
  client.OnConnected(1, last);
  loop.RunFor(4 * kFirstResendPauseMs);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{second, 100, ""}}));
}

}  // namespace
}  // namespace callout
