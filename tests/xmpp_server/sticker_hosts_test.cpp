// Alice's private stickers over prosody, with the stand-in keeping her sticker list in the shared
// web-service files folder. A picture added from a file is uploaded as a sticker and listed under its web
// file id, with the picture as its local copy; her second host, over the same folder, lists it (without a
// copy) after it fetches the list. A sticker she deletes stays deleted after her host starts again, and the
// server's list agrees; the one she kept still has its copy.
// Hosts of one user use the one desktop resource, so they run one after the other.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

using StickerHostsTest = SignedInHostsFixture;

// A 1x1 PNG.
constexpr unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xff, 0xff, 0x3f, 0x00, 0x05, 0xfe, 0x02, 0xfe, 0xa7,
    0xd6, 0x9f, 0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The web file id "sticker.OnUploadResult <request> 0 <id>" names, once the picture added from `path` is up.
std::string AddFromFile(LiveHost& host, const std::string& path) {
  const size_t mark = host.Mark();
  host.Send("sticker add " + path);
  const std::string added = "host: sticker add " + path + " -> 1 ";
  std::string requestId;
  EXPECT_TRUE(host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind(added, 0) != 0) return false;
        requestId = l.substr(added.size());
        return true;
      },
      mark, seconds(10)))
      << host.Output();
  const std::string uploaded = "sticker.OnUploadResult " + requestId + " 0 ";
  std::string webFileId;
  EXPECT_TRUE(host.WaitFor(
      [&](const std::string& l) {
        if (requestId.empty() || l.rfind(uploaded, 0) != 0) return false;
        webFileId = l.substr(uploaded.size());
        return true;
      },
      mark, seconds(30)))
      << host.Output();
  return webFileId;
}

// The picture on disk in `folder`.
std::string Picture(const ScratchFolder& folder, const std::string& name) {
  const std::string path = folder.path() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof(kPicture));
  return path;
}

TEST_F(StickerHostsTest, APictureAddedAsAStickerIsListedOnBothOfTheUsersHosts) {
  ScratchFolder firstDir, secondDir, files, pictures;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  const std::string picture = Picture(pictures, "smile.png");

  auto first = ChatServerFixture::SignedIn("alice", firstDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  const std::string stickerId = AddFromFile(*first, picture);
  ASSERT_FALSE(stickerId.empty());
  size_t mark = first->Mark();
  first->Send("stickers");
  EXPECT_TRUE(first->WaitForLine("host: sticker 0 " + stickerId, mark)) << first->Output();
  EXPECT_TRUE(first->WaitForLine("host: stickers 1", mark)) << first->Output();
  // The uploaded picture stands for the sticker here.
  EXPECT_TRUE(first->WaitForLine("host: sticker " + stickerId + " copy " + picture, mark)) << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second =
      ChatServerFixture::SignedIn("alice", secondDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
  // Its sticker sync fetches the list at the chat login; a fetch asked for brings it too.
  mark = second->Mark();
  second->Send("stickers fetch");
  ASSERT_TRUE(second->WaitForLine("host: stickers fetch -> 1", mark)) << second->Output();
  ASSERT_TRUE(second->WaitForLine("sticker.OnStickerListChanged", 0)) << second->Output();
  bool listed = false;
  for (int i = 0; i < 100 && !listed; ++i) {
    mark = second->Mark();
    second->Send("stickers");
    ASSERT_TRUE(second->WaitForPrefix("host: stickers ", mark)) << second->Output();
    listed = second->WaitForLine("host: sticker 0 " + stickerId, mark, std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(listed) << second->Output();
  EXPECT_TRUE(second->WaitForLine("host: sticker " + stickerId + " copy -", mark)) << second->Output();
  EXPECT_EQ(0, second->Quit()) << second->Output();
}

TEST_F(StickerHostsTest, ADeletedStickerStaysDeletedAfterARestart) {
  ScratchFolder dataDir, files, pictures;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto host = ChatServerFixture::SignedIn("alice", dataDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
  const std::string keptPicture = Picture(pictures, "kept.png");
  const std::string kept = AddFromFile(*host, keptPicture);
  const std::string gone = AddFromFile(*host, Picture(pictures, "gone.png"));
  ASSERT_FALSE(kept.empty() || gone.empty());
  size_t mark = host->Mark();
  host->Send("sticker delete " + gone);
  ASSERT_TRUE(host->WaitForLine("host: sticker delete " + gone + " -> 1", mark)) << host->Output();
  EXPECT_TRUE(host->WaitForLine("sticker.OnRemoveStickerResult 0 " + gone, mark)) << host->Output();
  ASSERT_EQ(0, host->Quit()) << host->Output();

  host = ChatServerFixture::SignedIn("alice", dataDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
  // As stored, then as the server has it.
  for (const char* step : {"", "stickers fetch"}) {
    SCOPED_TRACE(*step ? step : "stored");
    if (*step) {
      mark = host->Mark();
      host->Send(step);
      ASSERT_TRUE(host->WaitForLine("sticker.OnStickerListChanged", mark)) << host->Output();
    }
    mark = host->Mark();
    host->Send("stickers");
    ASSERT_TRUE(host->WaitForLine("host: stickers 1", mark)) << host->Output();
    EXPECT_TRUE(host->WaitForLine("host: sticker 0 " + kept, mark)) << host->Output();
    // The picture it was uploaded from is still known after the restart.
    EXPECT_TRUE(host->WaitForLine("host: sticker " + kept + " copy " + keptPicture, mark)) << host->Output();
  }
  EXPECT_EQ(host->Output().find("host: sticker 0 " + gone), std::string::npos) << host->Output();
  EXPECT_EQ(0, host->Quit()) << host->Output();
}

}  // namespace
}  // namespace xmpp_server_test
