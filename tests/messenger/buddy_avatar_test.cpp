// A buddy's stored avatar is downloaded once: the call answers at once when the picture is there already or its
// download is running.

#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"

namespace messenger_test {
namespace {

class DownloadingHost : public MessengerHost {
 public:
  int DownloadFile(const Hux::CStringW& url, const Hux::CStringW&, int, Hux::CStringW& requestId) override {
    downloads.push_back(U8(url));
    requestId = Hux::FromUtf8("d-" + std::to_string(downloads.size()));
    return 1;
  }
  std::vector<std::string> downloads;
};

TEST_F(MessengerTest, DownloadBuddyAvatarAnswersEarlyWhenThePictureIsThereOrOnItsWay) {
  DownloadingHost host;
  messenger_->Init(&host, 1, nullptr, nullptr, nullptr);
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  CKeluBuddy* stored =
      Data().AddOrUpdateBuddy(u"stored@kelu.example", {}, u"https://pics.example/s.png", u"S", {}, 0, 0, {}, {}, 0, 1);
  ASSERT_NE(stored, nullptr);
  stored->SetLocalAvatarPath(u"/pics/s.png");
  ASSERT_NE(
      Data().AddOrUpdateBuddy(u"url@kelu.example", {}, u"https://pics.example/u.png", u"U", {}, 0, 0, {}, {}, 0, 1),
      nullptr);
  ASSERT_NE(Data().AddOrUpdateBuddy(u"none@kelu.example", {}, {}, u"N", {}, 0, 0, {}, {}, 0, 1), nullptr);
  struct Step {
    const char16_t* jid;
    int answer;
    size_t downloads;
  };
  const Step steps[] = {
      {u"stored@kelu.example", 1, 0},   // the picture is there: no download
      {u"url@kelu.example", 1, 1},      // starts the download
      {u"url@kelu.example", 1, 1},      // already on its way: none more
      {u"none@kelu.example", 0, 1},     // nothing to download
      {u"unknown@kelu.example", 0, 1},  // no such buddy
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(U8(s.jid));
    EXPECT_EQ(messenger_->DownloadBuddyAvatar(s.jid), s.answer);
    EXPECT_EQ(host.downloads.size(), s.downloads);
  }
}

}  // namespace
}  // namespace messenger_test
