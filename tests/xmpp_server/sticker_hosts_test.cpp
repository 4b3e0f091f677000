// A picture added to alice's stickers on one host: uploaded to her files, added on the server (the stand-in
// keeps her sticker list in the shared web-service files folder) and listed under the server's sticker id;
// her second host, over the same folder, lists it once its sync has fetched the list.
// Both hosts use the one desktop resource, so they run one after the other.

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

TEST_F(StickerHostsTest, APictureAddedAsAStickerIsListedOnBothOfTheUsersHosts) {
  ScratchFolder firstDir, secondDir, files, pictures;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  const std::string picture = pictures.path() + "/smile.png";
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof(kPicture));

  auto first = ChatServerFixture::SignedIn("alice", firstDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  size_t mark = first->Mark();
  first->Send("sticker add " + picture);
  ASSERT_TRUE(first->WaitForPrefix("host: sticker upload " + picture + " -> 1 ", mark)) << first->Output();
  // The uploaded file is added by id once its information is in; the server answers its sticker id.
  const std::string head = "sticker.OnAddStickerResult 0 ";
  std::string fileId, stickerId;
  ASSERT_TRUE(first->WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) != 0) return false;
        const size_t cut = l.find(' ', head.size());
        fileId = l.substr(head.size(), cut - head.size());
        stickerId = cut == std::string::npos ? std::string() : l.substr(cut + 1);
        return true;
      },
      mark, seconds(30)))
      << first->Output();
  EXPECT_TRUE(first->WaitForLine("host: sticker add " + fileId + " -> 1", mark)) << first->Output();
  ASSERT_FALSE(stickerId.empty());
  ASSERT_NE(stickerId, fileId);
  mark = first->Mark();
  first->Send("stickers");
  EXPECT_TRUE(first->WaitForLine("host: sticker 0 " + stickerId, mark)) << first->Output();
  EXPECT_TRUE(first->WaitForLine("host: stickers 1", mark)) << first->Output();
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
  EXPECT_EQ(0, second->Quit()) << second->Output();
}

}  // namespace
}  // namespace xmpp_server_test
