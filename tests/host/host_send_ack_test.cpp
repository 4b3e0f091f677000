// The stand-in chat server answers what the host sends: its acknowledgement turns the message from
// "sending" to "sent", the scripted reply arrives, and both are listed with their states after a restart.
// A GIF found through the web-service stand-in's GIF search goes out the same way.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host_run.h"

namespace {

bool ExitedWell(const host_test::HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

TEST(HostSendAckTest, AcknowledgedMessageTurnsSentAndStaysSentAfterARestart) {
  host_test::ScratchFolder data;
  // Bob writes first, so his chat exists when Ann answers; the server takes what Ann sends him.
  host_test::HostRun run = host_test::RunSignedInChat(
      "await msg hi 30000\nsend bob@chat.example hello there\nawait msg got it 30000\nhistory bob@chat.example\n",
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}],
          "outbound": [{"to": "bob@chat.example", "reply": "got it", "after_ms": 300},
                       {"to": "cy@chat.example", "ack": false}]})",
      data.path());
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_EQ(
      host_test::MissingLines(
          run.out, {"host: send bob@chat.example -> 1 2 sending", "host: await msg got it -> reached",
                    "host: history bob@chat.example -> 3", "host: message 2 ann@chat.example \"hello there\" sent",
                    "host: message 3 bob@chat.example \"got it\" received"}),
      "")
      << run.out;
  EXPECT_NE(run.out.find("xmpp ack "), std::string::npos) << run.out;

  run = host_test::RunSignedInChat("history bob@chat.example\n", "{}", data.path());
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: message 2 ann@chat.example \"hello there\" sent",
                                              "host: message 3 bob@chat.example \"got it\" received"}),
            "")
      << run.out;
}

// Ann gets bob's "hi", searches the GIF service (which answers with GIF g1) and sends g1 to bob; `then`
// follows.
host_test::HostRun RunGifSend(const std::string& then, const std::string& dataDir, const std::string& options = "") {
  return host_test::RunSignedInChat(
      "await msg hi 30000\ngif search cats\nawait msg nothing 1000\ngif send bob@chat.example g1\n" + then,
      R"({"messages": [{"from": "bob@chat.example", "body": "hi", "after_ms": 100}],
          "outbound": [{"to": "bob@chat.example"}]})",
      dataDir,
      R"({"on": {"iface": 9, "op": 0}, "answer": 1, "then": [{"complete": "giphy", "after_ms": 50,
          "gifs": [{"id": "g1",
                    "renditions": {"fixed_height_small": {"url": "https://gif.example/g1", "size": "9"}}}]}]})",
      options);
}

TEST(HostSendAckTest, GifFoundBySearchIsSentAndAcknowledged) {
  host_test::ScratchFolder data;
  const host_test::HostRun run = RunGifSend("await msg nothing 1000\nhistory bob@chat.example\n", data.path());
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  // The search's reply (its request id aside) carries the one GIF the service gave.
  EXPECT_NE(run.out.find(" \"cats\" 1 g1\n"), std::string::npos) << run.out;
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: gif send bob@chat.example g1 -> 1 2",
                                              "host: message 2 ann@chat.example \"Hot Giphy\" sent"}),
            "")
      << run.out;
}

// With a files folder the stand-in completes URL downloads: the sent GIF's picture lands in the GIF cache.
TEST(HostSendAckTest, SentGifsPictureIsDownloadedIntoTheGifCache) {
  host_test::ScratchFolder data, files;
  const host_test::HostRun run =
      RunGifSend("await msg nothing 1500\n", data.path(), "--ws-files '" + files.path() + "'");
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  const size_t started = run.out.find("host: gif picture g1 -> 1 ");
  ASSERT_NE(started, std::string::npos) << run.out;
  const std::string requestId = run.out.substr(started + 26, run.out.find('\n', started) - started - 26);
  // The picture is told ready under the download's own request id, with the cached file's path.
  const std::string ready = "msg.OnGiphyPictureReady 0 " + requestId + " g1 ";
  const size_t at = run.out.find(ready);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string path = run.out.substr(at + ready.size(), run.out.find('\n', at) - at - ready.size());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "https://gif.example/g1") << path;
}

TEST(HostSendAckTest, MistypedGiphyStepIsRefused) {
  for (const char* step : {R"({"complete": "giphy", "gifs": [{"id": 7}]})",
                           R"({"complete": "giphy", "gifs": [{"id": "g", "renditions": {"a": {"url": 1}}}]})",
                           R"({"complete": "giphy", "after_ms": "soon"})", R"({"complete": "other"})"}) {
    host_test::ScratchFile script(std::string(R"({"rules": [{"on": {"iface": 9, "op": 0}, "then": [)") + step + "]}]}");
    const host_test::HostRun run = host_test::RunHost("quit\n", "--ws-script '" + script.path() + "'");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << step << "\n" << run.out;
    EXPECT_NE(run.out.find("step"), std::string::npos) << run.out;
  }
}

}  // namespace
