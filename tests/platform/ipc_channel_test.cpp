/*
 * Runs the IPC channel's server and client inside one process, over real Unix sockets in a
 * temporary folder, and checks who may connect, what arrives and what happens to bad peers.
 * Listeners record messages and errors for the test to wait on. Where a peer is to be served, the
 * test names its own process as the expected one before starting the server, and waits for the
 * connection before sending through the channel, since a send without a peer answers 0. Raw
 * sockets are used where a peer must misbehave. The end covers frame decoding by itself and the
 * mapping of program file names.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "hux/program_name.h"
#include "qvx_ipc/conf_messages.h"
#include "qvx_ipc/ipc_channel_thread.h"
#include "hux/data_dir.h"
#include "hux/file.h"
#include "hux/log.h"
#include "scoped_data_dir.h"
#include "scoped_env.h"

namespace {

using qvx_ipc::CIPCChannelThread;

// Keeps what a channel reports until the test asks for it. One mutex guards the messages, ids and
// error count, so callbacks may come from another thread than the one waiting. ids_ and messages_
// grow together, so index i means the same message in both.
class RecordingListener : public qvx_ipc::Channel::Listener {
 public:
  void OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(id);
    messages_.push_back(std::move(message));
    cv_.notify_all();
  }
  void OnChannelError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++errors_;
    cv_.notify_all();
  }
  // Tests the total received so far, so it returns at once when the messages came before the call,
  // and false when the time runs out first.
  bool WaitMessages(size_t n, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= n; });
  }
  bool WaitErrors(int n, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return errors_ >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  // The listener keeps ownership. The pointer stays good while later messages arrive, because a
  // growing vector moves the unique_ptr and not the message it points to.
  Hux::HuxMQ_Msg* at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.at(i).get();
  }
  uint32_t id(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Hux::HuxMQ_Msg>> messages_;
  std::vector<uint32_t> ids_;
  int errors_ = 0;
};

// The fixed number gives the same name on each call, so server, client and raw sockets meet at one
// path. The cast keeps the low byte of each character, which loses nothing for an ASCII name.
Hux::CStringA TestChannelName() {
  Hux::CStringW wide = CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, 424242);
  std::string narrow;
  for (char16_t c : wide.str()) narrow.push_back(static_cast<char>(c));
  return Hux::CStringA(narrow);
}

// A raw client socket on the channel, for writing bytes no well-behaved peer would send.
// Time this thread spent asleep: wall time minus what it ran and what it waited for a core. A loaded machine
// stretches the wall time of a busy sender, not its sleep, so a blocking send shows here and load does not.
struct ThreadSleepClock {
  // The first two numbers in schedstat are the nanoseconds the thread has run and those it waited
  // in a run queue. The path names the calling thread, so the clock must be read on the thread
  // that created it.
  static bool Read(long long& runNs, long long& queuedNs) {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return false;
    bool ok = std::fscanf(f, "%lld %lld", &runNs, &queuedNs) == 2;
    std::fclose(f);
    return ok;
  }
  // Members are initialized in the order they are declared, so run0 and queued0 are zeroed before
  // Read fills them. Declared after ok, they would be set back to zero once read.
  ThreadSleepClock() : ok(Read(run0, queued0)), wall0(std::chrono::steady_clock::now()) {}
  // Falls back to the wall time where the kernel keeps no scheduler statistics.
  std::chrono::nanoseconds Slept() const {
    auto wall = std::chrono::steady_clock::now() - wall0;
    long long run1 = 0, queued1 = 0;
    if (!ok || !Read(run1, queued1)) return wall;
    // With 100 ms of wall time, 30 ms run and 50 ms queued, 20 ms count as sleep. The counters are
    // read just outside the wall interval at both ends, so the result errs slightly low.
    return wall - std::chrono::nanoseconds((run1 - run0) + (queued1 - queued0));
  }
  long long run0 = 0, queued0 = 0;
  bool ok;
  std::chrono::steady_clock::time_point wall0;
};

// Returns a connected descriptor that the caller must close, or -1. The address starts zeroed,
// which ends the copied path with a null byte as long as the path is shorter than sun_path.
int RawConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends the lowest byte first, as the frame header is laid out: 3 becomes 03 00 00 00.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// True when the server closed the connection within the time (end of file, or a reset when it left our
// bytes unread).
bool ClosedByServer(int fd) {
  // Bounds the read to three seconds. If the server keeps the connection open, recv fails with an
  // error other than ECONNRESET and the answer is false.
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  char c;
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Sockets go to kchat-<uid> under a private TMPDIR of the test, never into the data folder.
class IpcChannelTest : public ::testing::Test {
 protected:
  std::string RuntimeDir() const { return dir_.path() + "/kchat-" + std::to_string(::geteuid()); }

  // dir_ has to come before tmp_, whose initializer uses its path. With XDG_RUNTIME_DIR out of the
  // way, the channel falls back to TMPDIR, which is what RuntimeDir() spells out.
  hux_test::ScopedDataDir dir_;
  hux_test::ScopedEnv noXdg_{"XDG_RUNTIME_DIR", nullptr};
  hux_test::ScopedEnv tmp_{"TMPDIR", dir_.path().c_str()};
  RecordingListener serverListener_;
  RecordingListener clientListener_;
};

// Uses lstat so that a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits too, so a comparison with 0700 also fails if one of those is set. A path
// that can't be examined gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(IpcChannelTest, ChannelNameAndPrivateFolder) {
  EXPECT_EQ(CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, 4242),
            Hux::CStringW(u"com.kelu.ipc.confapp_4242"));
  std::string path = CIPCChannelThread::GetChannelPath("com.kelu.ipc.confapp_4242");
  EXPECT_EQ(path, RuntimeDir() + "/com.kelu.ipc.confapp_4242");
  EXPECT_EQ(ModeOf(RuntimeDir()), 0700u);
  // Names that are empty, would leave the folder or are too long give an empty path. The last one
  // has 47 characters.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a-name-of-more-than-forty-characters-is-refused"}) {
    EXPECT_TRUE(CIPCChannelThread::GetChannelPath(bad).empty()) << bad;
  }
  // Under XDG_RUNTIME_DIR the folder is its kchat folder.
  {
    hux_test::ScopedEnv xdg("XDG_RUNTIME_DIR", dir_.path().c_str());
    EXPECT_EQ(CIPCChannelThread::GetChannelPath("c_1"), dir_.path() + "/kchat/c_1");
  }
}

// The runtime folder is checked before each use: ours with a wider mode is repaired, anything else refused.
TEST_F(IpcChannelTest, RuntimeFolderIsRepairedOrRefused) {
  const std::string dir = RuntimeDir();
  struct Case {
    const char* what;
    void (*arrange)(const std::string& dir, const std::string& base);
    bool usable;
  };
  // Each entry builds the folder in one state before the channel looks at it. The first sets its
  // mode with chmod because mkdir's mode is cut down by the umask.
  const Case cases[] = {
      {"ours, open to all",
       [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0777);
       },
       true},
      {"ours, group readable", [](const std::string& d, const std::string&) { ::mkdir(d.c_str(), 0750); }, true},
      {"a link to a folder", [](const std::string& d, const std::string& b) {
         ::mkdir((b + "/elsewhere").c_str(), 0700);
         // The target is a private folder of the same user, so only the link itself can be the
         // reason for the refusal.
         ASSERT_EQ(::symlink((b + "/elsewhere").c_str(), d.c_str()), 0);
       }, false},
      {"a file", [](const std::string& d, const std::string&) { ::close(::creat(d.c_str(), 0600)); }, false},
      {"another user's", [](const std::string& d, const std::string&) {
         ::mkdir(d.c_str(), 0700);
         // Only root can give a folder away. For other users the folder stays their own with mode
         // 0700, so the case then expects it to be usable.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
         }
       }, ::geteuid() != 0},
  };
  for (const Case& c : cases) {
    // Removing a link leaves its target in place, so the elsewhere folder is cleared separately;
    // otherwise it could carry over into a later case.
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(dir_.path() + "/elsewhere");
    c.arrange(dir, dir_.path());
    Hux::SetLogCapture(true);
    std::string path = CIPCChannelThread::GetChannelPath("c_1");
    std::string log = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    EXPECT_EQ(!path.empty(), c.usable) << c.what;
    if (c.usable) {
      EXPECT_EQ(ModeOf(dir), 0700u) << c.what;
    } else {
      EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
      // Nothing can listen there either, and that is logged too.
      CIPCChannelThread server("c_1", qvx_ipc::Channel::MODE_SERVER, &serverListener_);
      EXPECT_FALSE(server.IsServerGood()) << c.what;
    }
  }
}

// A data folder of any length leaves the socket path short; the socket file is the user's alone.
TEST_F(IpcChannelTest, LongDataFolderStillGivesAWorkingChannel) {
  std::string longData = dir_.path();
  while (longData.size() < 200) longData += "/a-long-folder-name";
  // The data folder is now at least 200 characters long, more than a Unix socket address can hold.
  // TMPDIR was set from the short path when the fixture was built, so the socket path does not
  // grow with it.
  ASSERT_TRUE(Hux::CreatePrivateDirectories(longData));
  Hux::SetDataDirectory(Hux::CFileName::FromNative(longData));

  CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &serverListener_);
  ASSERT_TRUE(server.IsServerGood());
  // Both ends live in this process, so the server is told to expect its own process id.
  server.SetExpectedPeer(::getpid());
  ASSERT_TRUE(server.Start());
  const std::string path = CIPCChannelThread::GetChannelPath(TestChannelName());
  EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CIPCChannelThread client(TestChannelName(), qvx_ipc::Channel::MODE_CLIENT, &clientListener_);
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(server.WaitConnected(3000));
  // The server's accept can come before the client's thread counts itself connected (a send answers 0 then).
  ASSERT_TRUE(client.WaitConnected(3000));
  EXPECT_EQ(client.SendMessageW(*CQVMBMessage_IGotIt().Flatten()), 1);
  EXPECT_TRUE(serverListener_.WaitMessages(1));
}

// A peer that never reads costs the sender nothing: sends return at once, and once the outgoing queue is full
// the peer is dropped and sees its connection close.
TEST_F(IpcChannelTest, APeerThatNeverReadsIsDroppedWithoutBlockingTheSender) {
  CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &serverListener_);
  server.SetExpectedPeer(::getpid());
  ASSERT_TRUE(server.Start());
  int fd = RawConnect(CIPCChannelThread::GetChannelPath(TestChannelName()));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(server.WaitConnected(3000));

  Hux::HuxMQ_Msg big;
  // Builds the largest payload allowed, so a handful of messages is enough to fill the outgoing
  // queue of a peer that never reads.
  big.number = 10027;
  big.archive_name = "UpdateKeyValueInfo";
  big.payload.assign(Hux::kHuxMaxPayloadBytes, 0x41);
  ThreadSleepClock clock;
  int queued = 0;
  while (queued < 10 && server.SendMessageW(big) == 1) ++queued;
  auto slept = clock.Slept();
  // The loop stops at the first send that does not answer 1, so queued counts the accepted frames,
  // and it must equal the whole frames of maximum size that fit the queue limit. The cap of 10
  // ends the loop even if the queue never fills.
  EXPECT_EQ(static_cast<size_t>(queued), qvx_ipc::kMaxQueuedSendBytes / qvx_ipc::kMaxFrameBytes);
  // A blocking send would sleep out the stall limit; copying the frames needs no sleep at all.
  EXPECT_LT(slept, std::chrono::milliseconds(qvx_ipc::kSendStallMs / 2));
  EXPECT_TRUE(server.IsDropped());
  EXPECT_TRUE(serverListener_.WaitErrors(1));
  EXPECT_EQ(server.SendMessageW(*CQVMBMessage_IGotIt().Flatten()), 0);

  // What reached the peer ends in a closed connection, not in a stalled one.
  std::vector<char> sink(1 << 20);
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ssize_t n;
  // Bytes already buffered for the peer come out before the end of the connection does, so they
  // are read away first. If the server left the connection open, recv would time out and the check
  // below would fail.
  while ((n = ::recv(fd, sink.data(), sink.size(), 0)) > 0) {
  }
  EXPECT_TRUE(n == 0 || errno == ECONNRESET);
  ::close(fd);
  // A dropped peer is not taken back.
  int again = RawConnect(CIPCChannelThread::GetChannelPath(TestChannelName()));
  // The connect attempt may succeed or fail; what counts is that the server does not take the new
  // socket as its peer.
  EXPECT_FALSE(server.IsConnected());
  if (again >= 0) ::close(again);
}

// Frames larger than the socket buffer reach a slow reader whole and in order.
TEST_F(IpcChannelTest, LargeFramesArriveWholeAtASlowReader) {
  CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &serverListener_);
  server.SetExpectedPeer(::getpid());
  ASSERT_TRUE(server.Start());
  CIPCChannelThread client(TestChannelName(), qvx_ipc::Channel::MODE_CLIENT, &clientListener_);
  ASSERT_TRUE(client.Start());
  // Only the server sends here, so its side of the connection is the one that must be ready.
  ASSERT_TRUE(server.WaitConnected(3000));
  for (uint8_t i = 0; i < 3; ++i) {
    Hux::HuxMQ_Msg msg;
    msg.number = 20000u + i;
    msg.archive_name = "Big";
    // Each payload is 3145728 bytes, all equal to the message's index, so bytes lost, mixed
    // between frames or delivered out of order show up in the comparison.
    msg.payload.assign(3u << 20, i);
    ASSERT_EQ(server.SendMessageW(msg), 1);
  }
  ASSERT_TRUE(clientListener_.WaitMessages(3, 10000));
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clientListener_.id(i), 20000u + i);
    EXPECT_EQ(clientListener_.at(i)->payload, std::vector<uint8_t>(3u << 20, i));
  }
  EXPECT_FALSE(server.IsDropped());
}

TEST_F(IpcChannelTest, MessagesTravelBothWaysAndSendNeedsAPeer) {
  CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &serverListener_);
  ASSERT_TRUE(server.IsServerGood());
  server.SetExpectedPeer(::getpid());
  ASSERT_TRUE(server.Start());

  // A character outside ASCII and a negative number are chosen so that the round trip also checks
  // text encoding and sign.
  CQVMBMessage_NotifyConferenceStatus status;
  status.Set_MeetingID(u"m-\u00e9");
  status.Set_MeetingNumber(-5);
  status.Set_status(12);
  // Nobody has connected yet: nothing is queued.
  EXPECT_EQ(server.SendMessageW(*status.Flatten()), 0);

  CIPCChannelThread client(TestChannelName(), qvx_ipc::Channel::MODE_CLIENT, &clientListener_);
  EXPECT_FALSE(client.IsServerGood());
  ASSERT_TRUE(client.Start());
  // Both sides send in this test, and each learns of the connection on its own, so both are waited
  // for.
  ASSERT_TRUE(client.WaitConnected(3000));
  ASSERT_TRUE(server.WaitConnected(3000));

  EXPECT_EQ(client.SendMessageW(*status.Flatten()), 1);
  EXPECT_EQ(client.SendMessageW(*CQVMBMessage_IGotIt().Flatten()), 1);
  ASSERT_TRUE(serverListener_.WaitMessages(2));
  // Order is checked through the ids: the status message carries 10011 and the acknowledgement
  // sent after it 10007.
  EXPECT_EQ(serverListener_.id(0), 10011u);
  CQVMBMessage_NotifyConferenceStatus parsed;
  ASSERT_TRUE(parsed.ParseMsg(*serverListener_.at(0)));
  EXPECT_EQ(parsed.Get_MeetingID(), Hux::CStringW(u"m-\u00e9"));
  EXPECT_EQ(parsed.Get_MeetingNumber(), -5);
  EXPECT_EQ(parsed.Get_status(), 12u);
  EXPECT_EQ(serverListener_.id(1), 10007u);

  CQVMBMessage_NotifyLeaveConf leave;
  leave.Set_Reason(u"9");
  EXPECT_EQ(server.SendMessageW(*leave.Flatten()), 1);
  ASSERT_TRUE(clientListener_.WaitMessages(1));
  CQVMBMessage_NotifyLeaveConf leaveBack;
  ASSERT_TRUE(leaveBack.ParseMsg(*clientListener_.at(0)));
  EXPECT_EQ(leaveBack.Get_Reason(), Hux::CStringW(u"9"));

  server.Stop();
  EXPECT_EQ(server.SendMessageW(*leave.Flatten()), 0);
  // Stopping the server also removes its socket file, so access must fail here.
  EXPECT_NE(::access(CIPCChannelThread::GetChannelPath(TestChannelName()).c_str(), F_OK), 0);
}

TEST_F(IpcChannelTest, PeerOfAnotherProcessOrUserIsRefused) {
  struct Case {
    const char* what;
    pid_t pid;
    uid_t uid;
  };
  // In each case one thing keeps the peer out: a process id that is not ours, no expected process
  // set at all, or a different user id.
  for (const Case& c :
       {Case{"other process", ::getpid() + 1, ::geteuid()}, Case{"no expected process", -1, ::geteuid()},
        Case{"other user", ::getpid(), ::geteuid() + 1}}) {
    // Declared before the server, so it is destroyed after it and the server never holds a dead
    // listener.
    RecordingListener listener;
    CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &listener);
    if (c.pid != -1) server.SetExpectedPeer(c.pid);
    server.SetExpectedPeerUser(c.uid);
    ASSERT_TRUE(server.Start());
    int fd = RawConnect(CIPCChannelThread::GetChannelPath(TestChannelName()));
    // Connecting succeeds even for a peer that will be refused, because the kernel completes it
    // before the server accepts. The refusal shows as the close that follows.
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedByServer(fd)) << c.what;
    ::close(fd);
    EXPECT_EQ(server.RefusedPeers(), 1) << c.what;
    EXPECT_FALSE(server.IsConnected()) << c.what;
  }
}

TEST_F(IpcChannelTest, BadFramesCloseTheConnectionAndTheServerGoesOn) {
  CIPCChannelThread server(TestChannelName(), qvx_ipc::Channel::MODE_SERVER, &serverListener_);
  server.SetExpectedPeer(::getpid());
  ASSERT_TRUE(server.Start());
  std::string path = CIPCChannelThread::GetChannelPath(TestChannelName());

  std::vector<uint8_t> good;
  ASSERT_TRUE(qvx_ipc::EncodeFrame(*CQVMBMessage_IGotIt().Flatten(), &good));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b;
    PutU32(&b, 3);  // shorter than number and name length
    b.insert(b.end(), {1, 2, 3});
    cases.push_back({"too short", b});
  }
  {
    std::vector<uint8_t> b;
    // Only the length is sent, with no body, so the server has to refuse the frame from its header
    // alone.
    PutU32(&b, qvx_ipc::kMaxFrameBytes + 1);
    cases.push_back({"oversized", b});
  }
  {
    std::vector<uint8_t> b;
    // The 8 bytes are 4 for the number, 2 for the name length and 2 of name, so a claimed length
    // of 255 runs far past the end.
    PutU32(&b, 8);
    PutU32(&b, 10011);
    b.insert(b.end(), {0xff, 0x00, 'a', 'b'});  // name length 255 in an 8-byte body
    cases.push_back({"name past the end", b});
  }
  {
    // The length still promises the whole frame, but its last two bytes are missing.
    std::vector<uint8_t> b(good.begin(), good.end() - 2);
    cases.push_back({"truncated, then closed", b});
  }
  int errors = 0;
  for (const Case& c : cases) {
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0) << c.what;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
    // the whole test program.
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    // A short frame looks like one still on its way until the sending side is closed, so the end
    // of the stream is what reveals the cut. The receiving side stays open to see the server
    // close.
    if (std::string(c.what).rfind("truncated", 0) == 0) ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(ClosedByServer(fd)) << c.what;
    ::close(fd);
    // The listener's count runs on across the cases, so each one waits for a total one higher than
    // the last.
    EXPECT_TRUE(serverListener_.WaitErrors(++errors)) << c.what;
  }
  EXPECT_EQ(serverListener_.count(), 0u);

  // The next well-formed peer is served.
  int fd = RawConnect(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
  ASSERT_TRUE(serverListener_.WaitMessages(1));
  EXPECT_EQ(serverListener_.id(0), 10007u);
  ::close(fd);
}

TEST(IpcFrameTest, DecodeChecksEveryPart) {
  Hux::HuxMQ_Msg msg;
  msg.number = 10027;
  msg.archive_name = "UpdateKeyValueInfo";
  msg.payload = {1, 2, 3};
  std::vector<uint8_t> frame;
  ASSERT_TRUE(qvx_ipc::EncodeFrame(msg, &frame));
  // The frame is 4 bytes of length, 4 of number and 2 of name length, 18 of name and 3 of payload,
  // 31 in all. The length leaves out its own 4 bytes, hence 27 in the first byte.
  ASSERT_EQ(frame.size(), 4u + 6u + 18u + 3u);
  EXPECT_EQ(frame[0], 27u);
  Hux::HuxMQ_Msg back;
  // DecodeFrameBody takes the body without the length prefix, so both the pointer and the size
  // skip 4 bytes.
  ASSERT_TRUE(qvx_ipc::DecodeFrameBody(frame.data() + 4, frame.size() - 4, &back));
  EXPECT_EQ(back.number, 10027u);
  EXPECT_EQ(back.archive_name, Hux::CStringA("UpdateKeyValueInfo"));
  EXPECT_EQ(back.payload, msg.payload);
  // Every shorter body whose name no longer fits is refused.
  for (size_t n = 0; n < 6 + 18; ++n) EXPECT_FALSE(qvx_ipc::DecodeFrameBody(frame.data() + 4, n, &back)) << n;
}

}  // namespace

namespace {

TEST(ProgramNameTest, ExeSuffixIsDroppedAnyCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The suffix is dropped only at the very end of the name and only if something is left: .exe
  // alone stays as it is, and so does a.exe.bak.
  for (const Case& c : {Case{"Corvel.exe", "Corvel"}, Case{"Corvel.EXE", "Corvel"}, Case{".exe", ".exe"},
                        Case{"Lindra.dll", "Lindra.dll"}, Case{"Corvel", "Corvel"}, Case{"a.exe.bak", "a.exe.bak"}}) {
    EXPECT_EQ(platform::MapProgramName(std::string(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(platform::MapProgramName(Hux::CStringW(u"Corvel.exe")), Hux::CStringW(u"Corvel"));
}

}  // namespace
