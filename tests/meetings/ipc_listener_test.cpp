/*
 * Tests the listener that exchanges messages with a meeting process, over a real channel whose
 * other end lives in the same test process. Incoming messages are queued and reach the handler
 * when DispatchQueuedMessages runs, so each test has to drain by itself, as a main thread would.
 * The first group sends one message of each kind and compares the handler call and the number of
 * acknowledgements; others read back what the listener sends. The flood tests write far more than
 * the queue holds and check that drains stay bounded and the process stays connected.
 */
#include "meetings/ipc_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_web_service.h"
#include "fake_web_service_module.h"
#include "hux/mq_registry.h"
#include "ipc_test_peer.h"
#include "scoped_data_dir.h"

namespace {

using ipc_test::RecordingHandler;
using ipc_test::TestPeer;

// The number of the acknowledgement that the listener returns for a received message.
constexpr uint32_t kIGotIt = 10007;
// Used as an end marker in the listener's outgoing direction, see Exchange.
constexpr uint32_t kLeaveConf = 10022;

// A message whose named field has a type the class does not expect, so it fails to parse.
Hux::HuxMQ_Msg Broken(uint32_t number, const char* archive, const char* field) {
  Hux::HuxMQ_Msg msg;
  msg.number = number;
  msg.archive_name = archive;
  // The field is written as narrow text while the class declares another type for it, so the
  // number and the archive name match and only the parse fails.
  Hux::HuxFieldWriter w(&msg.payload);
  w.WriteNarrow(field, "not the declared type");
  return msg;
}

template <typename M>
Hux::HuxMQ_Msg Flat(const M& m) {
  // Returned by value, so a case can hold the message after the object it was built from has gone
  // out of scope.
  return *m.Flatten();
}

// Connects a listener and a peer through the test's own process id. The handler is declared before
// the listener, so it outlives it.
class IpcListenerTest : public ::testing::Test {
 protected:
  // The message queue service comes first and the web-service module second, both before the
  // listener that works on top of them. Waiting for the connection keeps the first send of a test
  // from racing with it.
  void SetUp() override {
    Hux::HostInstallMessageQueueService(&registry_);
    module_ = std::make_unique<hux_test::FakeWebServiceModule>(&ws_);
    listener_ = std::make_unique<CQVXPTIPCListener>(static_cast<uint32_t>(::getpid()));
    listener_->SetHandler(&handler_);
    ASSERT_TRUE(peer_.Connect());
    ASSERT_TRUE(listener_->GetChannelThread()->WaitConnected(3000));
  }
  // Takes things down in reverse: the listener goes while its services still exist, and the global
  // pointer to the registry is cleared before that member is destroyed.
  void TearDown() override {
    listener_.reset();
    module_.reset();
    Hux::HostInstallMessageQueueService(nullptr);
  }

  // Sends the message, then a marker the handler sees last; drains on "the main thread" until it arrives.
  // Returns how many acknowledgements the message itself got.
  int Exchange(const Hux::HuxMQ_Msg& msg) {
    // Starting points for both directions: how much the peer has received and how much the handler
    // has recorded before this exchange.
    size_t before = peer_.Count();
    size_t lines = handler_.lines.size();
    EXPECT_EQ(peer_.SendRaw(msg), 1);
    // Messages are handled in the order sent, so once this marker shows up in the handler the
    // message before it is done with, even if it caused no handler call.
    CQVMBMessage_NotifyEndSetting marker;
    marker.Set_Param(999);
    EXPECT_EQ(peer_.Send(marker), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      listener_->DispatchQueuedMessages();
      // The size check makes sure that the marker seen is a new one and not a line that was there
      // before.
      if (!handler_.lines.empty() && handler_.lines.back() == "OnEndSetting 999" && handler_.lines.size() > lines)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Removes the marker, so the caller finds just the lines of its own message.
    handler_.lines.pop_back();
    // Everything the listener wrote so far comes before this.
    listener_->SendLeaveConf(u"marker");
    // The acknowledgements between the starting point and this marker belong to the message and to
    // the first marker. With two counted, one is taken off and the message itself got one.
    int at = peer_.WaitFor(kLeaveConf, before);
    EXPECT_GE(at, 0);
    // The marker's own acknowledgement is not counted.
    return static_cast<int>(peer_.CountOf(kIGotIt, before, static_cast<size_t>(at))) - 1;
  }

  hux_test::ScopedDataDir dir_;
  Hux::CHuxMessageQueueRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> module_;
  RecordingHandler handler_;
  std::unique_ptr<CQVXPTIPCListener> listener_;
  TestPeer peer_;
};

// Builds all cases first and then runs them over the same connection. The table holds the
// acknowledgement rule for each kind: a message that fails to parse gets one even where the
// well-formed message of that kind gets none.
TEST_F(IpcListenerTest, EveryReceivedKindReachesItsHandlerAndIsAcknowledgedPerItsKind) {
  struct Case {
    std::string what;
    // Held by value, since the typed message it came from is gone by the time the cases run.
    Hux::HuxMQ_Msg msg;
    std::string line;  // empty: no handler call
    // Acknowledgements for this message alone, without the one for the marker.
    int acks;
  };
  std::vector<Case> cases;
  auto add = [&](std::string what, Hux::HuxMQ_Msg msg, std::string line, int acks) {
    cases.push_back({std::move(what), std::move(msg), std::move(line), acks});
  };
  {
    CQVMBMessage_NotifyConfStart m;
    m.Set_ProcessID(7);
    m.Set_ProcessName("Corvel");
    m.Set_RecoveryCommand("--recover");
    add("conf start", Flat(m), "OnConfStart 7 Corvel --recover", 1);
  }
  {
    CQVMBMessage_NotifyConfStop m;
    m.Set_ProcessID(7);
    m.Set_ProcessName("Corvel");
    add("conf stop", Flat(m), "OnConfStop 7 Corvel", 1);
  }
  {
    CQVMBMessage_NotifyInviteFBBuddy m;
    m.Set_MeetingID(u"mid");
    m.Set_MeetingNumber(123);
    m.Set_parentWnd(9);
    m.Set_TabOrder(2);
    add("invite", Flat(m), "OnInviteFBBuddy mid 123 9 2", 1);
  }
  // The acknowledgement depends on the value inside the message, not just on its kind: 13, 14 and
  // 19 get none, while 12 and 15 do.
  for (uint32_t status : {12u, 13u, 14u, 15u, 19u}) {
    CQVMBMessage_NotifyConferenceStatus m;
    m.Set_MeetingID(u"mid");
    m.Set_MeetingNumber(-1);
    m.Set_status(status);
    bool unacknowledged = status == 13 || status == 14 || status == 19;
    add("status " + std::to_string(status), Flat(m), "OnConferenceStatus mid -1 " + std::to_string(status),
        unacknowledged ? 0 : 1);
  }
  // Without a readable status the exceptions above cannot apply, so the message is acknowledged
  // and the handler is not called.
  add("status that does not parse", Broken(10011, "NotifyConferenceStatus", "status"), "", 1);
  {
    CQVMBMessage_NotifyCallCommand m;
    m.Set_MeetingID(u"mid");
    m.Set_cmd(4);
    add("call command", Flat(m), "OnCallCommand mid 4", 1);
  }
  {
    CQVMBMessage_NotifyConfPListChanged m;
    m.Set_MeetingID(u"mid");
    m.Set_cmd(1);
    m.Set_userFBID(u"u1");
    m.Set_userDeviceID(u"d1");
    m.Set_screenName(u"Ann");
    add("participants", Flat(m), "OnConfPListChanged mid 1 u1 d1 Ann", 1);
  }
  {
    CQVMBMessage_NotifyStartSetting m;
    m.Set_Param(3);
    add("start setting", Flat(m), "OnStartSetting 3", 1);
  }
  {
    CQVMBMessage_AddClientLog m;
    m.Set_Action(5);
    m.Set_P1(u"a");
    m.Set_P5(u"e");
    m.Set_ActionSource(2);
    // The recorder prints the text parameters without separators, so the first and the fifth run
    // together as "ae".
    add("client log", Flat(m), "OnAddClientLog 5 ae 2", 1);
  }
  {
    CQVMBMessage_ConfirmConfLeave m;
    m.Set_Reason(u"r");
    m.Set_Leave(-1);
    m.Set_ErrCode(8);
    add("confirm leave", Flat(m), "OnConfirmConfLeave r -1 8", 1);
  }
  {
    CQVMBMessage_UpdateKeyValueInfo m;
    m.Set_Key(u"conf.audio.ready");
    m.Set_Value(u"\u00e9");
    // The accented letter is expected as its two UTF-8 bytes.
    add("key value", Flat(m), "OnKeyValueUpdate conf.audio.ready \xc3\xa9", 1);
  }
  {
    CQVMBMessage_NotifyStartLogin m;
    m.Set_Reason(u"r");
    m.Set_MeetingID(u"mid");
    m.Set_Password(u"pw");
    add("start login", Flat(m), "OnStartLogin r mid pw", 1);
  }
  {
    CQVMBMessage_PromptProxyAuth m;
    m.Set_TheProxyType(1);
    m.Set_Server(u"proxy");
    m.Set_Port(8080);
    m.Set_Description(u"d");
    add("proxy auth", Flat(m), "OnPromptProxyAuth 1 proxy 8080 d", 1);
  }
  {
    CQVMBMessage_NotifyReceivedSelectMe m;
    m.Set_Ack(u"ok");
    add("select-me", Flat(m), "OnReceivedSelectMe ok", 0);
  }
  // The well-formed message above gets no acknowledgement, but this broken one does. The picture
  // and name messages below follow the same rule.
  add("select-me that does not parse", Broken(10033, "NotifyReceivedSelectMe", "Ack"), "", 1);
  {
    CQVMBMessage_NotifyStartRecording m;
    m.Set_MeetingNo(5);
    m.Set_MeetingTopic(u"t");
    m.Set_Path(u"/p");
    add("recording", Flat(m), "OnStartRecording 5 t /p", 1);
  }
  {
    CQVMBMessage_NotifyUpgradeAccount m;
    m.Set_Parameter(u"x");
    add("upgrade", Flat(m), "OnUpgradeAccount x", 1);
  }
  {
    CQVMBMessage_NotifyJoinFailForForceUpdate m;
    m.Set_MeetingNo(6);
    m.Set_Password(u"pw");
    add("force update", Flat(m), "OnJoinFailForForceUpdate 6 pw", 1);
  }
  {
    CQVMBMessage_NotifyClaimHost m;
    m.Set_HostSnsType(-3);
    add("claim host", Flat(m), "OnClaimHost -3", 1);
  }
  {
    CQVMBMessage_UpdateLaunchConfParam m;
    m.Set_B64String("{}");
    add("launch params", Flat(m), "OnUpdateLaunchConfParam {}", 1);
  }
  {
    CQVMBMessage_UserUploadPicture m;
    m.Set_PicPath(u"/pic");
    add("picture", Flat(m), "OnUserUploadPicture /pic", 0);
  }
  add("picture that does not parse", Broken(10050, "UserUploadPicture", "PicPath"), "", 1);
  {
    CQVMBMessage_UserUpdateName m;
    m.Set_FirstName(u"A");
    m.Set_LastName(u"B");
    add("name", Flat(m), "OnUserUpdateName A B", 0);
  }
  add("name that does not parse", Broken(10051, "UserUpdateName", "FirstName"), "", 1);
  {
    CQVMBMessage_NotifySaveChat m;
    m.Set_MeetingNo(5);
    m.Set_MeetingTopic(u"t");
    m.Set_Path(u"/c");
    add("save chat", Flat(m), "OnSaveChat 5 t /c", 1);
  }
  {
    CQVMBMessage_NotifyCustomMessage m;
    m.Set_Type(77);
    m.Set_Base64Msg("aGkAeA==");  // "hi\0x"
    // The text contains a zero byte, so its length is given: 19 characters up to and including the
    // space after 77, plus the 4 decoded bytes, make 23.
    add("custom", Flat(m), std::string("OnCustomMessage 77 hi\0x", 23), 0);
  }
  {
    CQVMBMessage_NotifyCustomMessage m;
    m.Set_Type(77);
    m.Set_Base64Msg("!!not base64");
    // The message parses but its content is not base64. The handler is not called, and in contrast
    // to a failed parse there is no acknowledgement.
    add("custom that does not decode", Flat(m), "", 0);
  }
  {
    CQVMBMessage_MediaAPIResponse m;
    m.Set_requestID("req-9");
    m.Set_response_code(0);
    m.Set_response_data("data");
    // No line is expected in the handler because the answer goes to its separate response
    // recorder, which is checked once after the loop.
    add("media response", Flat(m), "", 0);
  }
  {
    CQVMBMessage_NotifySIPCallRelatedMediaInfo m;
    m.Set_AGCOn(1);
    m.Set_HRROn(1);
    m.Set_DefaultMicName(u"mic");
    // The two flags set above are the two ones in 10001; the flags left alone print as 0.
    add("sip media", Flat(m), "OnSIPCallMediaInfo 10001 mic", 0);
  }
  {
    CQVMBMessage_VTLSPrompt m;
    m.Set_requestID("r");
    m.Set_cert_SN("sn");
    m.Set_cert_FP("fp");
    m.Set_cert_CAFP("ca");
    m.Set_cert_DNS("dns");
    m.Set_cert_ISSUER("is");
    m.Set_cert_HOST("host");
    add("vtls prompt", Flat(m), "OnVTLSPrompt r sn fp ca dns is host", 0);
  }
  add("conf start that does not parse", Broken(10008, "NotifyConfStart", "ProcessID"), "", 1);
  {
    // A number that the listener does not know is dropped without a handler call or an
    // acknowledgement, yet it still counts as a sign of life.
    Hux::HuxMQ_Msg unknown;
    unknown.number = 12345;
    unknown.archive_name = "Unknown";
    add("unknown number", unknown, "", 0);
  }

  for (const Case& c : cases) {
    size_t before = handler_.lines.size();
    int any = handler_.anyMessages;
    EXPECT_EQ(Exchange(c.msg), c.acks) << c.what;
    // The handler's list grows over all cases, so only the lines added by this one are compared.
    std::vector<std::string> got(handler_.lines.begin() + static_cast<long>(before), handler_.lines.end());
    if (c.line.empty()) {
      EXPECT_TRUE(got.empty()) << c.what << ": " << (got.empty() ? "" : got[0]);
    } else {
      EXPECT_EQ(got, std::vector<std::string>{c.line}) << c.what;
    }
    // Every message, parsed or not, counts as a sign of life (the marker too).
    EXPECT_EQ(handler_.anyMessages, any + 2) << c.what;
  }
  EXPECT_EQ(handler_.responses.lines, std::vector<std::string>{"OnResponse req-9 0 data"});
}

// The acknowledgement comes from the listener itself, so the process gets it even while no handler
// is set.
TEST_F(IpcListenerTest, WithoutHandlerMessagesAreStillAcknowledged) {
  listener_->SetHandler(nullptr);
  CQVMBMessage_NotifyConfStart start;
  size_t before = peer_.Count();
  ASSERT_EQ(peer_.Send(start), 1);
  int at = -1;
  // Drains and short waits take turns, because the message has to be taken off the queue before
  // its acknowledgement can be expected.
  for (int i = 0; i < 300 && at < 0; ++i) {
    listener_->DispatchQueuedMessages();
    at = peer_.WaitFor(kIGotIt, before, 10);
  }
  EXPECT_GE(at, 0);
}

TEST_F(IpcListenerTest, SendersWriteTheirFieldsInOrder) {
  size_t before = peer_.Count();
  PTLoginInfoRecord login;
  login.updateType = 1;
  login.userOption = -2;
  login.userOption2 = 3;
  login.hasKeluIM = 1;
  EXPECT_EQ(listener_->SendPTLoginInfo(login), 1);
  // Null data with length 0 is sent as the text "<null>" instead of being refused, as the base64
  // check below shows.
  EXPECT_EQ(listener_->SendCustomMessage(5, nullptr, 0), 1);
  VTLSCertInfo cert;
  cert.cert_SN = "sn";
  cert.cert_HOST = "host";
  cert.requestID = "rq";
  EXPECT_EQ(listener_->SendVTLSConfirm(cert, 1, 0), 1);
  // The 30 in the middle is the timeout in seconds that is read back below.
  pt_media::MediaAPIRequest media{2, 30, 1};
  EXPECT_EQ(listener_->SendMediaAPIRequest(media, u"id-1"), 1);
  EXPECT_EQ(listener_->SendNetworkSwitch(3), 1);
  EXPECT_EQ(listener_->SendStartCallOut(u"555", u"Ann", 1, 0), 1);

  // The call-out is sent last and messages keep their order, so its arrival means that the five
  // before it are there too.
  int at = peer_.WaitFor(10039, before);
  ASSERT_GE(at, 0);
  std::vector<Hux::HuxMQ_Msg> got;
  for (size_t i = before; i <= static_cast<size_t>(at); ++i) got.push_back(peer_.At(i));
  ASSERT_EQ(got.size(), 6u);

  CQVMBMessage_NotifyPTLoginInfo l;
  l.Set_ClientCred(u"default");
  ASSERT_TRUE(l.ParseMsg(got[0]));
  EXPECT_EQ(l.Get_UserOption(), -2);
  EXPECT_EQ(l.Get_ClientCred(), Hux::CStringW(u"default"));

  CQVMBMessage_NotifyCustomMessage c;
  ASSERT_TRUE(c.ParseMsg(got[1]));
  EXPECT_EQ(c.Get_Type(), 5u);
  EXPECT_EQ(c.Get_Base64Msg(), Hux::CStringA("PG51bGw+"));  // "<null>"

  CQVMBMessage_VTLSConfirm v;
  ASSERT_TRUE(v.ParseMsg(got[2]));
  // The certificate's host name travels in the moreData field of the confirmation.
  EXPECT_EQ(v.Get_moreData(), Hux::CStringA("host"));
  EXPECT_EQ(v.Get_requestID(), Hux::CStringA("rq"));
  EXPECT_EQ(v.Get_Accept(), 1);

  CQVMBMessage_MediaAPIRequest r;
  ASSERT_TRUE(r.ParseMsg(got[3]));
  EXPECT_EQ(got[3].number, 10060u);
  EXPECT_EQ(r.Get_requestID(), Hux::CStringA("id-1"));
  EXPECT_EQ(r.Get_timeout_seconds(), 30u);
  EXPECT_EQ(got[4].number, 10061u);

  CQVMBMessage_StartCallOutInfo s;
  ASSERT_TRUE(s.ParseMsg(got[5]));
  EXPECT_EQ(s.Get_bUseDTMF(), 1);
  EXPECT_EQ(s.Get_bNoDialTone(), 0);
}

TEST_F(IpcListenerTest, CustomMessagesRoundTripInBase64) {
  // Holds zero, control and non-ASCII bytes. The length of 12 is given because the text begins
  // with a zero byte and would otherwise end there.
  const std::string bytes("\x00\x01\xff custom \xe9", 12);
  size_t before = peer_.Count();
  ASSERT_EQ(listener_->SendCustomMessage(9, bytes.data(), static_cast<int>(bytes.size())), 1);
  int at = peer_.WaitFor(10055, before);
  ASSERT_GE(at, 0);
  // The process answers with the same message; it reaches the handler as the original bytes.
  Exchange(peer_.At(static_cast<size_t>(at)));
  ASSERT_FALSE(handler_.lines.empty());
  // Exchange has removed its marker, so the last line is the custom message itself.
  EXPECT_EQ(handler_.lines.back(), "OnCustomMessage 9 " + bytes);
}

// The messages get a moment to arrive but are not drained. Deleting the listener then must discard
// them: no handler call, and no sign of life counted.
TEST_F(IpcListenerTest, DeletingTheListenerFreesQueuedMessagesUnhandled) {
  CQVMBMessage_NotifyConfStop stop;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(peer_.Send(stop), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener_.reset();
  EXPECT_TRUE(handler_.lines.empty());
  EXPECT_EQ(handler_.anyMessages, 0);
}

// A process that sends a burst larger than the queue neither holds the main thread nor grows the queue without
// end: each drain does a bounded share of the work, and while the queue is full the channel stops reading, so
// the process waits in its writes instead of being dropped.
// A meeting process's end of the listener's channel, writing key/value frames as fast as it can while it reads
// its acknowledgements.
class Flooder {
 public:
  static constexpr int kFramesPerBurst = 256;

  bool Connect() {
    // Works out the channel's socket path from this process's id, so a listener for the same id
    // must exist before Connect is called.
    const std::string path = qvx_ipc::CIPCChannelThread::GetChannelPath(
        Hux::ToUtf8(qvx_ipc::CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, ::getpid())));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The structure starts zeroed, so the copied path is followed by a zero byte.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  // Sends `bursts` bursts of frames, or without end for 0.
  bool Start(int bursts) {
    CQVMBMessage_UpdateKeyValueInfo kv;
    kv.Set_Key(u"k");
    kv.Set_Value(Hux::CStringW(std::u16string(64, u'v')));
    std::vector<uint8_t> frame;
    if (!qvx_ipc::EncodeFrame(*kv.Flatten(), &frame)) return false;
    // One encoded frame is repeated 256 times in a buffer, so a single write carries a whole burst
    // and the sender spends no time on encoding.
    for (int i = 0; i < kFramesPerBurst; ++i) burst_.insert(burst_.end(), frame.begin(), frame.end());
    flood_ = std::thread([this, bursts] {
      for (int sent = 0; bursts == 0 || sent < bursts; ++sent) {
        // The write blocks while the listener does not read, which is the waiting that the tests
        // look for. MSG_NOSIGNAL turns a closed connection into an error result instead of a
        // signal that would end the test program. A short write counts as a failure too.
        if (::send(fd_, burst_.data(), burst_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst_.size())) {
          failed_ = true;
          break;
        }
      }
      // Reached after the last burst and after a failed write alike, so a true value means that
      // the thread is still sending or is blocked in a send.
      writing_ = false;
    });
    // Takes the listener's acknowledgements off the socket and throws them away; left unread, they
    // would fill the buffer of that direction. The loop ends when the shutdown makes recv return
    // 0.
    reader_ = std::thread([this] {
      std::vector<char> sink(1 << 16);
      while (::recv(fd_, sink.data(), sink.size(), 0) > 0) {
      }
    });
    return true;
  }
  bool Writing() const { return writing_; }
  // Ends both threads; true when every write went through.
  bool Stop() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown before this wakes a thread blocked in send or recv, so the joins come to an
    // end. The check covers a Flooder that was never started.
    if (flood_.joinable()) flood_.join();
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    return !failed_;
  }

 private:
  int fd_ = -1;
  std::vector<uint8_t> burst_;
  // Written by the sending thread and read by the test thread, hence atomic, as is the failure
  // flag.
  std::atomic<bool> writing_{true};
  std::atomic<bool> failed_{false};
  std::thread flood_;
  std::thread reader_;
};

// Over 10,000 changes in one burst: every one arrives, in bounded drains, and the process is kept.
TEST(IpcListenerFloodTest, ABurstLargerThanTheQueueIsServedWhole) {
  hux_test::ScopedDataDir dir;
  CQVXPTIPCListener listener(static_cast<uint32_t>(::getpid()));
  RecordingHandler handler;
  listener.SetHandler(&handler);
  Flooder flooder;
  ASSERT_TRUE(flooder.Connect());
  constexpr int kBursts = 40;
  ASSERT_TRUE(flooder.Start(kBursts));
  // 40 bursts of 256 frames make 10,240 messages. The assertion below makes sure that this stays
  // more than twice the queue's limit if either constant changes.
  const size_t total = static_cast<size_t>(kBursts) * Flooder::kFramesPerBurst;
  ASSERT_GT(total, 2 * LockedMessageQueue::kMaxMessages);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::chrono::steady_clock::duration longest{};
  size_t mostPerDrain = 0;
  // The first drains wait until the queue filled, so the channel must have paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Ends when everything has arrived, when the listener gives the process up, or after a minute,
  // so a stalled channel fails the test instead of hanging it.
  while (handler.lines.size() < total && !listener.IsLost() && std::chrono::steady_clock::now() < deadline) {
    size_t before = handler.lines.size();
    auto begin = std::chrono::steady_clock::now();
    listener.DispatchQueuedMessages();
    longest = std::max(longest, std::chrono::steady_clock::now() - begin);
    // Each key/value message adds one line to the handler, so the growth of the list is the number
    // of messages served by this drain.
    mostPerDrain = std::max(mostPerDrain, handler.lines.size() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(listener.IsLost());
  EXPECT_EQ(handler.lines.size(), total);
  EXPECT_LE(mostPerDrain, static_cast<size_t>(CQVXPTIPCListener::kMaxMessagesPerDispatch));
  EXPECT_LT(longest, std::chrono::milliseconds(500));
  EXPECT_TRUE(flooder.Stop()) << "every write of the process went through";
}

// Nobody drains: the queue fills to its bound and the channel stops reading; the process waits, is not
// dropped, and goes on once the queue is served.
TEST(IpcListenerFloodTest, AFullQueuePausesReadingInsteadOfDroppingTheProcess) {
  hux_test::ScopedDataDir dir;
  CQVXPTIPCListener listener(static_cast<uint32_t>(::getpid()));
  RecordingHandler handler;
  listener.SetHandler(&handler);
  Flooder flooder;
  ASSERT_TRUE(flooder.Connect());
  // 0 means no end, so the sender cannot simply run out of data and make the test pass.
  ASSERT_TRUE(flooder.Start(0));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(listener.IsLost());
  // Had the connection been dropped, the send would have failed and this would be false.
  EXPECT_TRUE(flooder.Writing()) << "the process waits in its write";
  listener.DispatchQueuedMessages();
  const size_t served = handler.lines.size();
  // With more waiting than one drain may take, the drain serves exactly its maximum.
  EXPECT_EQ(served, static_cast<size_t>(CQVXPTIPCListener::kMaxMessagesPerDispatch));
  // Served, the channel reads on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Continues until a later drain brings something new, which shows that serving the queue set the
  // flow going again.
  while (handler.lines.size() == served && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listener.DispatchQueuedMessages();
  }
  EXPECT_GT(handler.lines.size(), served);
  EXPECT_FALSE(listener.IsLost());
  flooder.Stop();
}

// One drain stops after its byte budget: large messages are spread over ticks.
TEST(IpcListenerFloodTest, LargeMessagesAreSpreadOverDrains) {
  hux_test::ScopedDataDir dir;
  CQVXPTIPCListener listener(static_cast<uint32_t>(::getpid()));
  RecordingHandler handler;
  listener.SetHandler(&handler);
  TestPeer peer;
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(listener.GetChannelThread()->WaitConnected(3000));
  CQVMBMessage_UpdateLaunchConfParam big;
  // Each text is half of the byte budget, so two of them use it up. The four messages are expected
  // to need at least two drains.
  big.Set_B64String(Hux::CStringA(std::string(CQVXPTIPCListener::kMaxBytesPerDispatch / 2, 'x')));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(peer.Send(big), 1);
  // Let all four arrive before the first drain.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<size_t> perDrain;
  while (handler.lines.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    size_t before = handler.lines.size();
    listener.DispatchQueuedMessages();
    // Drains that delivered nothing are left out, so the list holds the sizes of the real
    // portions.
    if (handler.lines.size() > before) perDrain.push_back(handler.lines.size() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(handler.lines.size(), 4u);
  for (size_t n : perDrain) EXPECT_LE(n, 2u);
  EXPECT_FALSE(listener.IsLost());
}

// The listener exists but nobody has connected, so each send answers 0 at once instead of waiting
// for a peer.
TEST(IpcListenerNoPeerTest, SendsAnswerZeroWithoutAPeer) {
  hux_test::ScopedDataDir dir;
  CQVXPTIPCListener listener(static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(listener.SendIGotIt(), 0);
  EXPECT_EQ(listener.SendNetworkSwitch(1), 0);
  EXPECT_EQ(listener.SendKeyValue(u"k", u"v"), 0);
  // No web-service module: custom messages cannot be encoded.
  EXPECT_EQ(listener.SendCustomMessage(1, "x", 1), 0);
}

}  // namespace
