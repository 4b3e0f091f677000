// The user's mark changes reach the messaging web service as 1040 change requests: the answer settles the
// change or leaves it waiting, a refused request leaves it waiting, and a request still on its way when the
// account's marks go is withdrawn.

#include <string>
#include <utility>
#include <vector>

#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_fakes.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "qv_webservice/xms_requests.h"

namespace messenger_test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class CommitHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return ws; }
  QV_webservice::IWebServiceIface9* ws = nullptr;
};

class MarkCommitTest : public MessengerTest {
 protected:
  void SetUp() override {
    host_.ws = ws_.Iface9();
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
  }
  // The messenger goes before the web service it submitted to.
  void TearDown() override { messenger_.reset(); }

  static MarkUnreadItem Mark(const Hux::CStringW& id, int64_t time) {
    MarkUnreadItem item;
    item.sessionId = kPeer;
    item.messageId = id;
    item.serverTime = time;
    return item;
  }
  ns_kelu_syncer::MarkUnreadSyncService* Service() {
    return messenger_->GetUnreadAdaptorImpl()->GetMarkMsgMgr()->GetSyncService();
  }
  // The only request on its way, as a commit.
  QV_webservice::XMS_CommitMarkUnreaded* OnlyCommit(std::string* id) {
    const std::vector<std::string> ids = ws_.PendingRequestIds();
    if (ids.size() != 1) return nullptr;
    *id = ids[0];
    return dynamic_cast<QV_webservice::XMS_CommitMarkUnreaded*>(ws_.PendingRequest(ids[0]));
  }
  void Answer(const std::string& id, int32_t code) {
    ASSERT_TRUE(ws_.Complete(id, [code](QV_webservice::BaseRequest* r) { r->resultCode = code; }));
    loop_.RunUntilIdle();
  }

  CommitHost host_;
  hux_test::FakeWebService ws_;
  hux_test::ManualLoop loop_{&env_.clock};
};

TEST_F(MarkCommitTest, EachChangeIsSentAsAChangeRequestAndSettledByItsAnswer) {
  ASSERT_EQ(messenger_->GetUnreadAdaptorImpl()->MarkUnread(Mark(u"m-1", 1700000000123)), 1);
  std::string id;
  QV_webservice::XMS_CommitMarkUnreaded* commit = OnlyCommit(&id);
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->typeCode, 1040);
  EXPECT_EQ(commit->xmsValue, 2);
  EXPECT_EQ(commit->operation, 1);
  EXPECT_EQ(commit->pairs, (Pairs{{"peer@kelu.example", "1700000000123"}}));
  EXPECT_EQ(Service()->communicator()->commit_count(), 1u);

  // A failed answer leaves the mark waiting for the next commit.
  Answer(id, 7);
  EXPECT_EQ(Service()->communicator()->commit_count(), 0u);
  EXPECT_EQ(Service()->data()->pendingAdds().size(), 1u);

  EXPECT_EQ(Service()->CommitNow(), 1);
  commit = OnlyCommit(&id);
  ASSERT_NE(commit, nullptr);
  Answer(id, 0);
  EXPECT_TRUE(Service()->data()->pendingAdds().empty());
  EXPECT_EQ(Service()->data()->state(), ns_kelu_syncer::kSyncStateInStep);

  ASSERT_EQ(messenger_->GetUnreadAdaptorImpl()->UnmarkUnread(Mark(u"m-1", 1700000000123)), 1);
  commit = OnlyCommit(&id);
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->operation, 2);
  Answer(id, 0);
  EXPECT_TRUE(Service()->data()->pendingDeletes().empty());
}

TEST_F(MarkCommitTest, ARefusedRequestLeavesTheMarkWaiting) {
  ws_.SetAnswer(9, 0, 0);
  EXPECT_EQ(messenger_->GetUnreadAdaptorImpl()->MarkUnread(Mark(u"m-1", 5)), 1);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_EQ(Service()->communicator()->commit_count(), 0u);
  EXPECT_EQ(Service()->data()->pendingAdds().size(), 1u);
}

TEST_F(MarkCommitTest, ACommitOnItsWayIsWithdrawnWhenTheAccountsMarksGo) {
  ASSERT_EQ(messenger_->GetUnreadAdaptorImpl()->MarkUnread(Mark(u"m-1", 5)), 1);
  ASSERT_EQ(ws_.PendingRequestIds().size(), 1u);
  messenger_->ResetForAccount();
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_EQ(ws_.CountCalls(9, 1), 1);
}

}  // namespace
}  // namespace messenger_test
