// A peer's link preview travels over the stand-in chat server into the host's link preview cache; the
// sticker and GIF cache commands answer from the signed-in account.

#include <gtest/gtest.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::RunSignedInChat;

TEST(HostPreviewTest, APeersPreviewShowsInItsChatOnly) {
  // Bob's document names Carol's chat; it lands in Bob's, on the message of his it previews.
  const std::string chat =
      R"({"roster": [{"jid": "bob@chat.example", "name": "Bob"}], "messages": [{"from": "bob@chat.example",)"
      R"( "id": "m-1", "body": "https://e.example/"}, {"from": "bob@chat.example", "after_ms": 100,)"
      R"( "link_preview": "{\"sessionId\":\"carol@chat.example\",\"messageGuid\":\"m-1\",\"previews\":)"
      R"([{\"link\":\"https://e.example/\",\"siteName\":\"Example\",\"title\":\"Caf\u00e9\"}]}"},)"
      R"( {"from": "bob@chat.example", "body": "after", "after_ms": 200}]})";
  const host_test::HostRun run = RunSignedInChat(
      "await msg after 30000\npreview bob@chat.example https://e.example/ m-1\npreview carol@chat.example "
      "https://e.example/ m-1\nstickers\ngif info nothing\n",
      chat, "");
  EXPECT_TRUE(HasLine(
      run.out, "host: preview bob@chat.example https://e.example/ site \"Example\" title \"Caf\xc3\xa9\" image "))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: preview carol@chat.example https://e.example/ -> none")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: stickers 0")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: gif info nothing -> none")) << run.out;
}

}  // namespace
