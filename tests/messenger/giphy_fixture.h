#pragma once
// The messenger fixture with the web-service stand-in as the host's request service, a main loop for its
// replies, and downloads that write the picture where they were asked to.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "messenger/giphy_records.h"
#include "messenger/giphy_requests.h"
#include "messenger_fakes.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "qv_webservice/web_service_api.h"

namespace messenger_test {

// The host meeting start as asked, one line per call.
class GiphyHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return ws ? ws->Iface9() : nullptr; }
  int StartMeetingFromMessenger(int video, const Hux::CStringW& jid, const Hux::CStringW& name,
                                const Hux::CStringW& email, const Hux::CStringW& phone, int64_t b, int64_t c,
                                int callKind) override {
    meetings.push_back(std::to_string(video) + " " + U8(jid) + " " + U8(name) + " " + U8(email) + " " + U8(phone) +
                       " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(callKind));
    return meetingResult;
  }
  hux_test::FakeWebService* ws = nullptr;
  std::vector<std::string> meetings;
  int meetingResult = 0;
};

// Downloads complete at once on disk, without a web service: each started download writes its bytes to the
// path it was given.
class DownloadingMessenger : public CKeluMessenger {
 public:
  int ShareFileViaWebService(const Hux::CStringW& url, const Hux::CStringW& path, int, Hux::CStringW* requestId,
                             int) override {
    downloads.push_back(U8(url) + " -> " + U8(path));
    if (refuse) return 0;
    std::ofstream(U8(path)) << "GIF89a";
    if (requestId) *requestId = Hux::FromUtf8(("dl-" + std::to_string(downloads.size())).c_str());
    return 1;
  }
  std::vector<std::string> downloads;
  bool refuse = false;
};

class GiphyTest : public MessengerTest {
 protected:
  // The messenger withdraws what it asked of the web service: it goes first.
  void TearDown() override { messenger_.reset(); }
  GiphyTest() {
    messenger_.reset();
    messenger_ = std::make_unique<DownloadingMessenger>();
    client_ = factory_.last();
    gifHost_.ws = &ws_;
  }
  DownloadingMessenger& Gif() { return static_cast<DownloadingMessenger&>(*messenger_); }
  void SignInWith(const char* giphyServiceText = nullptr) {
    messenger_->Init(&gifHost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    if (giphyServiceText) {
      info.policy.present = 1;
      info.policy.sub.texts[0].present = 1;
      info.policy.sub.texts[0].text = giphyServiceText;
    }
    messenger_->ApplyUserInfo(info);
  }
  static GiphyInfo Info(const char16_t* id) {
    GiphyInfo info;
    info.gifId = id;
    info.secondText = u"title";
    info.renditions[0] = {u"https://g.example/small.gif", 100};
    info.tags = {u"cat"};
    return info;
  }
  static GiphyPictureRequest Picture(const char16_t* id, int large, const char16_t* ownText) {
    GiphyPictureRequest p;
    p.gifId = id;
    p.url = u"https://g.example/pic.gif";
    p.large = large;
    p.ownText = ownText;
    return p;
  }

  GiphyHost gifHost_;
  hux_test::ManualLoop loop_{&env_.clock};
  hux_test::FakeWebService ws_;
};

}  // namespace messenger_test
