// Opening a chat session asks for its members' certificates when the session is end-to-end: by the host's
// policy, the peer's mode for a one-to-one session, the group's flag for a group. A stored encrypted
// picture gets its preview file when its key arrives.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "e2e/e2e_records.h"
#include "hux/file.h"
#include "messenger/message_send_record.h"
#include "messenger_fakes.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"
#include "qv_webservice/web_service_api.h"
#include "qv_webservice/xms_requests.h"

namespace messenger_test {
namespace {

// Keeps the certificate queries the context sends, by the jids they ask for.
class QueryRecorder : public QV_webservice::IWebServiceIface9 {
 public:
  int SubmitRequest(QV_webservice::BaseRequest* request) override {
    request->requestId = Hux::FromUtf8("r" + std::to_string(++count));
    auto* query = dynamic_cast<XMS_MyQueryPeerDevicesRequest*>(request);
    if (!query) {
      others.emplace_back(request);
      return 1;
    }
    std::vector<std::string> jids;
    for (const auto& item : query->queryItems) jids.push_back(item.userJid.str());
    asked.push_back(jids);
    held.push_back(query);
    return 1;
  }
  // The server answers every query with an error; the reply hands each request back to its sender.
  void FailAll() {
    for (XMS_MyQueryPeerDevicesRequest* request : held) {
      request->resultCode = 1;
      request->OnRequestDone();
    }
    held.clear();
    asked.clear();
  }
  ~QueryRecorder() {
    for (XMS_MyQueryPeerDevicesRequest* request : held) delete request;
  }
  QV_webservice::BaseRequest* CancelRequest(const Hux::CStringW&, int) override { return nullptr; }
  std::vector<std::vector<std::string>> asked;
  std::vector<XMS_MyQueryPeerDevicesRequest*> held;
  std::vector<std::unique_ptr<QV_webservice::BaseRequest>> others;  // key queries, never answered here
  int count = 0;
};

class KeysHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return &requests; }
  QueryRecorder requests;
};

class SessionE2EKeysTest : public MessengerTest {
 protected:
  SessionE2EKeysTest() {
    messenger_->Init(&keysHost_, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    messenger_->E2EContext().Setup(&crypto_, messenger_.get());
    KnowPeer();
    Data().AddOrUpdateBuddy(u"carol@kelu.example", u"carol@mail.example", Hux::CStringW(), u"Carol", Hux::CStringW(), 0,
                            0, Hux::CStringW(), Hux::CStringW(), 0, 0);
    CKeluGroup* group = Data().AddOrUpdateGroup(kRoom, kMe, u"Team", u"1", 0, 0);
    group->AddMember(kMe);
    group->AddMember(u"carol@kelu.example");
    group->AddMember(u"carol@kelu.example");
  }
  CKeluBuddy* Peer() { return static_cast<CKeluBuddy*>(Data().GetBuddy(kPeer, 1)); }

  KeysHost keysHost_;
  OpenSslCryptoService crypto_;
};

TEST_F(SessionE2EKeysTest, TheMembersOfAnEncryptedSessionAreQueriedOnce) {
  const std::vector<std::string> pair = {"me@kelu.example", "peer@kelu.example"};
  const std::vector<std::string> team = {"carol@kelu.example", "me@kelu.example"};
  struct Case {
    const char* name;
    int policy;          // the host's policy bit
    int peerMode;        // the peer's own end-to-end mode
    uint64_t roomFlags;  // the group's flags
    const char16_t* session;
    std::vector<std::string> asked;  // empty: nothing is queried
  };
  const Case cases[] = {
      {"host policy, one-to-one", 1, 0, 0, kPeer, pair},
      {"host policy, group without its flag", 1, 0, 0, kRoom, team},
      {"peer's own mode", 0, 2, 0, kPeer, pair},
      {"peer in plain mode", 0, 3, 0, kPeer, {}},
      {"group flag bit 0", 0, 0, 1, kRoom, team},
      {"group with other flags only", 0, 2, 16, kRoom, {}},
      {"an unknown contact", 0, 0, 0, u"nobody@kelu.example", {}},
      {"an empty id", 1, 2, 1, u"", {}},
  };
  for (const Case& c : cases) {
    keysHost_.policyBit60 = c.policy;
    Peer()->SetE2EMode(c.peerMode);
    Data().FindGroup(kRoom)->SetFlags(c.roomFlags);
    keysHost_.requests.FailAll();
    messenger_->CheckSessionE2EKeys(c.session);
    if (c.asked.empty()) {
      EXPECT_TRUE(keysHost_.requests.asked.empty()) << c.name;
    } else {
      ASSERT_EQ(keysHost_.requests.asked.size(), 1u) << c.name;
      EXPECT_EQ(keysHost_.requests.asked[0], c.asked) << c.name;
    }
  }
  // Looked at again while its query runs, the session sends nothing new.
  keysHost_.requests.FailAll();
  keysHost_.policyBit60 = 1;
  messenger_->CheckSessionE2EKeys(kPeer);
  messenger_->CheckSessionE2EKeys(kPeer);
  EXPECT_EQ(keysHost_.requests.asked.size(), 1u);
}

}  // namespace
}  // namespace messenger_test
