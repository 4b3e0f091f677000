/*
 * Checks the plain records of sign-in: what a newly made account or request record holds, which
 * account field serves as the login key, and how optional members and the drop-answer flag behave.
 * The records are built directly as local objects, without a store or a fixture. Two small helper
 * classes override the completion method of the request records, one with a fixed answer and one
 * that relays to a callback.
 */
#include <gtest/gtest.h>

#include "kelu_data/account_store.h"
#include "signin/profile_records.h"
#include "signin/request_records.h"

namespace {

TEST(UserAccountInfoTest, FreshRecordHasNoLoginAndNoKey) {
  UserAccountInfo info;
  EXPECT_EQ(info.loginType, kSnsNone);
  EXPECT_EQ(info.accountValue13, -1);
  EXPECT_EQ(info.accountValue16, 1);
  EXPECT_EQ(info.google.value, 1);
  EXPECT_TRUE(info.tokenIssueTime.is_null());
  Hux::CStringW out = u"kept";
  // With kSnsNone the answer is 0 although the text is not empty, unlike the keyless types in the
  // next test, which answer 1 in that case.
  EXPECT_EQ(info.GetLoginKey(out), 0);
  EXPECT_EQ(out, u"kept");
}

TEST(UserAccountInfoTest, LoginKeyByType) {
  UserAccountInfo info;
  info.socialChatId = u"-1@chat";
  info.google.email = u"g@mail";
  info.loginName = u"ann@x";
  info.partnerAccountText = u"pw-1";
  struct Case {
    int32_t type;
    const char16_t* key;
  } cases[] = {{kSnsFacebook, u"-1@chat"},  {kSnsGoogle, u"g@mail"},       {kSnsEmail, u"ann@x"}, {kSnsSSO, u"ann@x"},
               {kSnsPartnerUser, u"ann@x"}, {kSnsPartnerDevice, u"ann@x"}, {kSnsPellway, u"pw-1"}};
  // Each source field holds a different text, so a key taken from the wrong one shows. Four of the
  // seven types share loginName.
  for (const Case& c : cases) {
    info.loginType = c.type;
    Hux::CStringW out;
    EXPECT_EQ(info.GetLoginKey(out), 1) << c.type;
    EXPECT_EQ(out, c.key) << c.type;
  }
  // Types without a key answer whether the out text already held something, and leave it.
  for (int32_t type : {kSnsDeviceNamed, kSnsNeverUsable}) {
    info.loginType = type;
    Hux::CStringW empty;
    EXPECT_EQ(info.GetLoginKey(empty), 0);
    Hux::CStringW full = u"x";
    EXPECT_EQ(info.GetLoginKey(full), 1);
    EXPECT_EQ(full, u"x");
  }
  // An empty key of a keyed type answers 0.
  info.loginType = kSnsEmail;
  info.loginName.Empty();
  // For a keyed type the old text must go: it is replaced by the empty key, so the caller cannot
  // mistake "old" for a key.
  Hux::CStringW out = u"old";
  EXPECT_EQ(info.GetLoginKey(out), 0);
  EXPECT_TRUE(out.IsEmpty());
}

template <typename Request>
class Replying : public Request {
 public:
  int OnRequestDone() override { return 0; }
};

class TestAmendmentRequest : public QV_webservice::ProfileAmendentRequest {
 public:
  int OnRequestDone() override { return ReplyThrough(callback); }
  QV_webservice::HandleCallback callback;
};

TEST(RequestRecordsTest, HeadsAndDroppedAnswer) {
  TestAmendmentRequest amendment;
  EXPECT_EQ(amendment.typeCode, 1);
  EXPECT_EQ(amendment.secondValue, 1);
  EXPECT_EQ(amendment.resultCode, -1);
  EXPECT_EQ(amendment.flagWord, 0u);
  EXPECT_TRUE(amendment.requestId.IsEmpty());
  EXPECT_TRUE(amendment.items.empty());
  EXPECT_FALSE(amendment.amendment.profile.HasValue());

  Replying<QV_webservice::UpdateSIPPhoneStatusRequest> sip;
  EXPECT_EQ(sip.typeCode, 6);
  EXPECT_EQ(sip.secondValue, 1);
  Replying<QV_webservice::UpdateDeviceInfoRequest> device;
  EXPECT_EQ(device.typeCode, 7);
  EXPECT_EQ(device.secondValue, 1);
  EXPECT_EQ(device.value, 0);
  EXPECT_FALSE(device.device.value7.HasValue());

  int calls = 0;
  amendment.callback = QV_webservice::HandleCallback::FromFunction([&](QV_webservice::BaseRequest*) {
    ++calls;
    return 7;
  });
  EXPECT_EQ(amendment.OnRequestDone(), 7);
  // With the flag set the callback is skipped and the answer is 1, so calls stays at 1 from the
  // first completion.
  amendment.SetFlag(QV_webservice::kRequestFlagDropAnswer);
  EXPECT_EQ(amendment.OnRequestDone(), 1);
  EXPECT_EQ(calls, 1);
}

TEST(RequestRecordsTest, OptionalMembersKeepValueWhenCleared) {
  UserProfileRecord record;
  EXPECT_FALSE(record.displayName.HasValue());
  record.displayName.Set(Hux::CStringW(u"Ann"));
  // Clear takes away only the presence mark and the stored text survives, so Value() means nothing
  // without HasValue().
  record.displayName.Clear();
  EXPECT_FALSE(record.displayName.HasValue());
  EXPECT_EQ(record.displayName.Value(), u"Ann");
  record.displayName.Set(Hux::CStringW(u"Bo"));
  EXPECT_TRUE(record.displayName.HasValue());
  EXPECT_EQ(record.displayName.Value(), u"Bo");

  RemoteControlRequestInfo push;
  EXPECT_EQ(push.kind, -1);
  EXPECT_FALSE(push.delayedAmendment.HasValue());

  DeviceInfoItem a;
  a.text3.Set(Hux::CStringW(u"t"));
  a.value7.Set(4);
  DeviceInfoItem b;
  // Assign must carry the presence marks along with the values.
  b.Assign(a);
  EXPECT_TRUE(b.text3.HasValue());
  EXPECT_EQ(b.value7.Value(), 4);
}

}  // namespace
