/*
 * Drives the contacts helper against a fake clock, an in-memory address book and a web service
 * that records what it is asked to match. The fixture connects these before each test; a test then
 * calls the helper, moves time on with TickAfter and reads the recorded requests or the store.
 * Time alone sends nothing, since later batches go out from OnIdle. The second batch of an upload
 * also needs OnMatchResult for the first, when that first one was sent.
 */
#include "scheduling/ab_contacts_helper.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fake_web_service.h"
#include "memory_address_book.h"
#include "qv_webservice/web_service_api.h"

namespace {

using hux_test::MemoryAddressBook;

struct MatchRequest {
  size_t size;
  Hux::Time at;
  Hux::CStringW own;
};

// Notes each match call with its size, time and number, and then returns sendResult, where 0
// stands for not sent. A refused call is recorded as well, so the request count includes it.
class MatchingWebService : public hux_test::FakeWebService {
 public:
  std::vector<MatchRequest> requests;
  int sendResult = 1;
  int MatchContacts(const std::vector<AddressBookEntry>& batch, const Hux::CStringW& own, const Hux::CStringW&,
                    Hux::CStringW& id) override {
    requests.push_back({batch.size(), Hux::Time::Now(), own});
    id = u"req";
    return sendResult;
  }
};

// A host that accepts everything and offers "ann" as the pending login name, which
// GetRegisteredNumber falls back on.
class App : public IABContactsAppHost {
 public:
  void PassPhoneToNotificationMgr(const Hux::CStringW&) override {}
  int InviteBuddiesToMeeting(int64_t, const std::vector<Hux::CStringW>&, int64_t, int64_t) override { return 0; }
  int SendInvitationToBuddies(const std::vector<Hux::CStringW>&, const Hux::CStringW&) override { return 0; }
  int HasUsableAccount() override { return 1; }
  Hux::CStringW GetPendingAccountLoginName() override { return u"ann"; }
};

class ABContactsHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAddressBookBuddyData(&store);
    helper.SetWebService(&ws);
    helper.SetAppHost(&app);
  }
  // The installed address book is a plain pointer to a fixture member, so it is taken back before
  // that member is destroyed.
  void TearDown() override { Hux::HostInstallKeluAddressBookBuddyData(nullptr); }

  // Only the last digit varies, so the numbers repeat after ten entries, from +10 to +19. The
  // batch sizes the tests expect therefore count entries, not distinct numbers.
  static std::vector<AddressBookEntry> Contacts(int n) {
    std::vector<AddressBookEntry> out;
    for (int i = 0; i < n; ++i)
      out.push_back({u"c", Hux::CStringW(u"+1") + Hux::CStringW(std::u16string(1, u'0' + i % 10))});
    return out;
  }
  void TickAfter(int64_t ms) {
    clock.Advance(Hux::TimeDelta::FromMilliseconds(ms));
    helper.OnIdle();
  }

  // The helper is declared last, so it is destroyed first, while the service, host and store it
  // was given still exist.
  hux_test::ScopedFakeClock clock;
  MemoryAddressBook store;
  MatchingWebService ws;
  App app;
  CKeluABContactsHelper helper;
};

TEST_F(ABContactsHelperTest, UploadsInBatchesOf200TheSecondAfterTheAnswerThenFiveSecondsApart) {
  ASSERT_EQ(helper.UploadAddressBook(Contacts(450)), 0);
  ASSERT_EQ(ws.requests.size(), 1u);
  EXPECT_EQ(ws.requests[0].size, 200u);
  EXPECT_EQ(ws.requests[0].own, u"+1555000");
  TickAfter(30000);
  EXPECT_EQ(ws.requests.size(), 1u) << "the second batch waits for the first answer";

  helper.OnMatchResult(0, 7, 8);
  EXPECT_EQ(store.matches, (std::vector<std::pair<int64_t, int64_t>>{{7, 8}}));
  // No time passes between the answer and this call: the 30 seconds already waited more than cover
  // the interval.
  helper.OnIdle();
  ASSERT_EQ(ws.requests.size(), 2u);
  EXPECT_EQ(ws.requests[1].size, 200u);
  // One millisecond short of the five seconds, so nothing may go out yet.
  TickAfter(4999);
  EXPECT_EQ(ws.requests.size(), 2u);
  TickAfter(1);
  ASSERT_EQ(ws.requests.size(), 3u) << "later batches do not wait for answers";
  EXPECT_EQ(ws.requests[2].size, 50u);
  EXPECT_EQ(ws.requests[2].at - ws.requests[1].at, Hux::TimeDelta::FromSeconds(5));
  TickAfter(5000);  // the empty batch ends the upload
  for (int i = 0; i < 3; ++i) TickAfter(5000);
  EXPECT_EQ(ws.requests.size(), 3u);
}

TEST_F(ABContactsHelperTest, AFirstBatchNotSentAnswers12AndTheUploadStaysActive) {
  ws.sendResult = 0;
  EXPECT_EQ(helper.UploadAddressBook(Contacts(300)), CKeluABContactsHelper::kNotSent);
  ws.sendResult = 1;
  TickAfter(5000);
  // The refused batch is the first of the two requests. It is not sent again: the second carries
  // the 300 - 200 = 100 entries that were left.
  ASSERT_EQ(ws.requests.size(), 2u) << "the answered flag kept its earlier value";
  EXPECT_EQ(ws.requests[1].size, 100u);
}

TEST_F(ABContactsHelperTest, CodesAndNumbers) {
  EXPECT_EQ(helper.UploadAddressBook({}), 0);
  EXPECT_TRUE(ws.requests.empty());
  EXPECT_EQ(helper.ApplyToAddressBook(1), 0);
  EXPECT_EQ(helper.ApplyToAddressBook(0), CKeluABContactsHelper::kStoreFailed);
  EXPECT_EQ(helper.GetRegisteredNumber(), u"ann") << "the pending account's login name when none is stored";
  // A removal the service refuses is not sent; the stored number is forgotten all the same.
  ws.SetAnswer(0, 69, 0);
  EXPECT_EQ(helper.UnregisterPhoneNumber(1, 2), CKeluABContactsHelper::kNotSent);
  EXPECT_EQ(helper.GetPendingNumber(), u"");
  // This helper has no service or host, but the fixture's store is still installed, so its upload
  // fails for want of the service.
  CKeluABContactsHelper bare;
  EXPECT_EQ(bare.ForwardToApp(0, {}, 0, 0), CKeluABContactsHelper::kNoApplication);
  EXPECT_EQ(bare.ForwardToApp2({}, u""), CKeluABContactsHelper::kNoApplication);
  EXPECT_EQ(bare.UploadAddressBook(Contacts(1)), CKeluABContactsHelper::kNoServiceOrStore);
  int stored = 0;
  helper.OnRegisterPhoneResult(0, 0, 0, u"1", u"+1999", stored);
  EXPECT_EQ(stored, 1);
  // The number is kept just as it was passed in, without the "1" before it being added.
  EXPECT_EQ(helper.GetPendingNumber(), u"+1999");
  EXPECT_EQ(store.registered, u"+1999");
}

}  // namespace
