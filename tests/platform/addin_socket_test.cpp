/*
 * Exercises a local socket server that takes frames made of a code and a text, and the functions
 * that encode and decode those frames. The socket tests start a server on a path in a scoped
 * folder; its callback puts decoded frames into a mutex-guarded list on which the test body waits.
 * Frames go in through the library's sender or, when the bytes must be malformed, through a raw
 * socket. The decoding test needs no server.
 */
#include "hux/addin_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/scoped_data_dir.h"

namespace {

class Received {
 public:
  void Add(uint32_t code, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::to_string(code) + " " + text);
    cv_.notify_all();
  }
  // The frames once `count` arrived (or after a second).
  std::vector<std::string> WaitFor(size_t count) {
    // Returns the whole list so far, not just new frames, so a test that has already seen two
    // waits for the next with 3. After a timeout the shorter list comes back and the caller's
    // comparison fails instead of hanging.
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(1), [&] { return frames_.size() >= count; });
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> frames_;
};

class AddinSocketTest : public testing::Test {
 protected:
  void Start(Hux::AddinSocketServer& server) {
    // The callback captures the fixture and uses its list; the servers are locals of the test
    // bodies, so they are destroyed before that list is.
    ASSERT_EQ(server.Start(path, [this](uint32_t code, std::string text) { received.Add(code, std::move(text)); }), 1);
  }
  hux_test::ScopedDataDir dir;
  std::string path = dir.File("b.sock");
  Received received;
};

TEST_F(AddinSocketTest, SameUserFramesArriveInOrder) {
  Hux::AddinSocketServer server;
  Start(server);
  EXPECT_EQ(Hux::SendAddinFrame(path, 1, "--cid=x"), 1);
  EXPECT_EQ(Hux::SendAddinFrame(path, 9, "t\xc3\xa9"), 1);
  EXPECT_EQ(received.WaitFor(2), (std::vector<std::string>{"1 --cid=x", "9 t\xc3\xa9"}));
  // One live server per socket: a second one is refused and leaves the first working.
  Hux::AddinSocketServer second;
  EXPECT_EQ(second.Start(path, [](uint32_t, std::string) {}), 0);
  EXPECT_EQ(Hux::SendAddinFrame(path, 2, "again"), 1);
  EXPECT_EQ(received.WaitFor(3).size(), 3u);
  server.Stop();
  EXPECT_EQ(Hux::SendAddinFrame(path, 1, "gone"), 0);
  // A stale socket file is replaced by the next server.
  Hux::AddinSocketServer third;
  Start(third);
}

TEST_F(AddinSocketTest, PeerOfAnotherUserIsRefused) {
  Hux::AddinSocketServer server;
  server.SetAllowedUidForTesting(::geteuid() + 1);  // so this process counts as another user
  Start(server);
  Hux::SendAddinFrame(path, 1, "--cid=x");
  // No frame is expected, so this waits out the full second, in which a wrongly accepted frame
  // would show up.
  EXPECT_TRUE(received.WaitFor(1).empty());
  for (int i = 0; i < 100 && server.RefusedPeers() == 0; ++i) usleep(10000);
  EXPECT_EQ(server.RefusedPeers(), 1);
}

TEST_F(AddinSocketTest, OversizedOrCutFramesEndTheConnection) {
  Hux::AddinSocketServer server;
  Start(server);
  auto sendRaw = [this](const std::vector<uint8_t>& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  // A length past the bound, then a good frame on the same connection: nothing is read past the bad one.
  std::vector<uint8_t> bad = {1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  // A header is a four-byte code and a four-byte length, low byte first, so the length above reads
  // as 0x7fffffff.
  const std::vector<uint8_t> good = Hux::EncodeAddinFrame(2, "ok");
  bad.insert(bad.end(), good.begin(), good.end());
  sendRaw(bad);
  // A frame cut short.
  sendRaw({1, 0, 0, 0, 10, 0, 0, 0, 'a'});
  // The cut frame promised 10 bytes and brought one. This new connection shows that the two bad
  // ones ended only themselves, not the server.
  sendRaw(good);
  EXPECT_EQ(received.WaitFor(1), (std::vector<std::string>{"2 ok"}));
}

TEST(AddinFrameTest, Decode) {
  uint32_t code = 0;
  std::string text;
  size_t used = 0;
  const std::vector<uint8_t> frame = Hux::EncodeAddinFrame(7, "abc");
  EXPECT_EQ(Hux::DecodeAddinFrame(frame.data(), frame.size(), &code, &text, &used), 1);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(used, frame.size());
  // 0 means that more bytes are needed, be it one byte of text or the rest of the header; -1 below
  // means that no further bytes can help.
  EXPECT_EQ(Hux::DecodeAddinFrame(frame.data(), frame.size() - 1, &code, &text, &used), 0);
  EXPECT_EQ(Hux::DecodeAddinFrame(frame.data(), 3, &code, &text, &used), 0);
  const uint8_t huge[] = {0, 0, 0, 0, 1, 0, 1, 0};  // 65537 bytes
  EXPECT_EQ(Hux::DecodeAddinFrame(huge, sizeof(huge), &code, &text, &used), -1);
  EXPECT_TRUE(Hux::EncodeAddinFrame(1, std::string(Hux::kMaxAddinTextBytes + 1, 'x')).empty());
}

}  // namespace
