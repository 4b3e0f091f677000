// A stock XMPP client (Debian's python3-slixmpp) in a room our client administers: it reads the new name
// after a rename and is removed with carol's removal, all in standard XEP-0045 form.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "hux/string_convert.h"
#include "local_chat_server.h"

namespace xmpp_server_test {
namespace {

class StockClientTest : public ChatPeerFixture {
 protected:
  void SetUp() override {
    python_ = LocalChatServer::StockClientPython();
    if (python_.empty()) {
      GTEST_SKIP() << "no python3 with slixmpp here (Debian python3-slixmpp, installed by scripts/setup.sh)";
    }
    ChatPeerFixture::SetUp();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts the stock client as carol in the room; its findings go to the output file, one a line.
  void StartStockClient(const std::string& room) {
    out_ = server_.dir() + "/stock-client.out";
    const std::string script = std::string(std::getenv("KCHAT_SOURCE_DIR")) + "/tests/xmpp_server/stock_room_client.py";
    std::vector<std::string> args = {python_,          script,      "carol@localhost",
                                     "carol-pass",     "127.0.0.1", std::to_string(server_.port()),
                                     server_.CaFile(), room,        out_};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }

  bool StockClientSaid(const std::string& line) {
    std::ifstream in(out_);
    for (std::string got; std::getline(in, got);) {
      if (got == line) return true;
    }
    return false;
  }

  std::string python_;
  pid_t pid_ = -1;
  std::string out_;
};

TEST_F(StockClientTest, SeesTheRenameAndItsOwnRemoval) {
  ASSERT_TRUE(server_.Register("carol"));
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  const std::string room = "stock@conference.localhost";
  qvx_xmpp::RoomItemParam item;
  item.roomJid = Hux::FromUtf8(room);
  item.name = u"Stock";
  Hux::CStringW id;
  ASSERT_EQ(0, alice->groupChat().CreateRoom(item, {RoomMember(u"carol@localhost")}, &id));
  ASSERT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("room-created 0 " + room); }));

  // Carol, a member now, joins with the stock client.
  StartStockClient(room);
  ASSERT_TRUE(PumpUntil(
      {alice.get()}, [&] { return StockClientSaid("joined"); }, std::chrono::seconds(30)));

  ASSERT_EQ(0, alice->groupChat().RenameRoom(item.roomJid, u"Stock Room", &id));
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] { return StockClientSaid("name Stock Room"); }));

  ASSERT_EQ(0, alice->groupChat().RemoveMembers(item.roomJid, {RoomMember(u"carol@localhost")}, &id));
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] { return StockClientSaid("removed"); }));
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace xmpp_server_test
