/*
 * Checks how an invitation turns into an event for the installed sink. An invitation object goes
 * straight to DispatchInvitationNotification, while a legacy text goes through
 * HandleInvitationText, which gets its parser object from the factory of the handler's web
 * service. Both paths end in Handler::OnInvitationEvent, which collects what was posted. The sink
 * is shared state outside the fixture, so it is set before each test and cleared after it.
 */
#include "scheduling/invitation_dispatch.h"

#include <gtest/gtest.h>

#include "hux/number.h"
#include "notification_fakes.h"
#include "scheduling/invitation_event_handler.h"
#include "scheduling/invitation_notify_record.h"

namespace {

struct Posted {
  int event;
  InvitationNotifyRecord record;
};

// Invitations in a legacy body text: "INVITE <number>".
class TextInvitation : public InvitationInfo {
 public:
  // Find must return 0, so the prefix counts only at the very start. Mid(7) skips its seven
  // characters: "INVITE 123456789" gives "123456789". On failure out is left alone.
  int ParseText(const Hux::CStringW& text, Hux::CStringW& out) override {
    if (text.Find(u"INVITE ") != 0) return 0;
    out = text.Mid(7);
    return 1;
  }
  // Only numbers above 0 are valid. The kind and number are filled in even for a bad text, so the
  // caller has to go by valid alone.
  void Validate(const Hux::CStringW& text, int& valid) override {
    int64_t n = 0;
    valid = Hux::StringToInt64(text, &n) && n > 0;
    kind = kInvitation;
    secondValue = n;
  }
};

class TextFactory : public QV_webservice::IInvitationFactory {
 public:
  // Objects handed out and not yet returned; it must be back at 0 after good and bad texts alike.
  int live = 0;
  InvitationInfo* CreateInvitation() override {
    ++live;
    return new TextInvitation();
  }
  void ReleaseInvitation(InvitationInfo* o) override {
    --live;
    delete o;
  }
};

class Handler : public IInvitationEventHandler {
 public:
  class Ws : public hux_test::FakeWebService {
   public:
    TextFactory factory;
    QV_webservice::IInvitationFactory* InvitationFactory() override { return &factory; }
  } ws;
  std::vector<Posted> posted;
  QV_webservice::IQVWebServiceAPI* GetWebServiceForInvitation() override { return &ws; }
  // Copies the record, so the test can inspect it after the dispatch has returned.
  void OnInvitationEvent(int event, const InvitationNotifyRecord& record) override {
    posted.push_back({event, record});
  }
};

class InvitationDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { SetInvitationNotifySink(&handler); }
  void TearDown() override { ClearInvitationNotifySink(); }
  Handler handler;
};

TEST_F(InvitationDispatchTest, KindsPostTheirEventsAndResults) {
  struct Case {
    int kind;
    int64_t number;
    int result;
    int event;  // 0: nothing posted
  };
  // Kind 1 with number 0 still returns 1 but posts nothing. Kinds 3 and 5 share event 11, kind 4
  // alone returns 2, and the unknown kind 7 returns 0 without an event.
  for (const Case& c : {Case{1, 555, 1, 9}, Case{1, 0, 1, 0}, Case{2, 0, 0, 10}, Case{3, 0, 0, 11}, Case{5, 0, 0, 11},
                        Case{4, 0, 2, 12}, Case{7, 0, 0, 0}}) {
    handler.posted.clear();
    InvitationInfo o;
    o.kind = c.kind;
    o.secondValue = c.number;
    o.firstText = u"first";
    o.flag = 1;
    EXPECT_EQ(DispatchInvitationNotification(&o, u"bob@chat", u"chan", u"Bob"), c.result) << c.kind;
    ASSERT_EQ(handler.posted.size(), c.event ? 1u : 0u) << c.kind;
    if (!c.event) continue;
    const Posted& p = handler.posted[0];
    EXPECT_EQ(p.event, c.event);
    EXPECT_EQ(p.record.secondValue, c.number);
    EXPECT_EQ(p.record.firstTextCopy, u"first");
    EXPECT_EQ(p.record.senderJid, c.kind == 1 ? u"bob@chat" : u"") << "answers carry no caller texts";
  }
  // This invitation would return 1 with a sink installed; without one the result is 0.
  ClearInvitationNotifySink();
  InvitationInfo o;
  o.kind = 1;
  o.secondValue = 5;
  EXPECT_EQ(DispatchInvitationNotification(&o, u"", u"", u""), 0);
}

TEST_F(InvitationDispatchTest, LegacyTextsDispatchOnlyWhenTheyParseAndLeakNothing) {
  EXPECT_EQ(HandleInvitationText(u"INVITE 123456789", u"bob@chat", u"Bob"), 1);
  ASSERT_EQ(handler.posted.size(), 1u);
  EXPECT_EQ(handler.posted[0].event, kInvitationEventCall);
  EXPECT_EQ(handler.posted[0].record.secondValue, 123456789);
  EXPECT_EQ(handler.posted[0].record.displayText, u"Bob");
  // The texts fail at different steps: "hello" and the empty one lack the prefix, "x" is no
  // number, and 0 is not above 0.
  for (const char16_t* body : {u"hello", u"INVITE x", u"INVITE 0", u""})
    EXPECT_EQ(HandleInvitationText(body, u"bob@chat", u"Bob"), 0) << Hux::ToUtf8(body).view();
  EXPECT_EQ(handler.posted.size(), 1u);
  EXPECT_EQ(handler.ws.factory.live, 0);
}

}  // namespace
