// The address-book helper's phone and contacts requests go out through the web-service stand-in, and the
// stand-in's answers come back through the module's web-service sink to the helper and the UI.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module_test_harness.h"
#include "platform/testing/memory_address_book.h"
#include "scheduling/ab_contacts_helper.h"

namespace phone_requests_test {

using Lines = std::vector<std::string>;

// Sends the address-book helper's requests from a running module to a fake web service and follows
// the answers back to the UI recorder. The harness starts the module and owns the loop; a table
// pairs each request with the place it calls, the arguments expected there, the answer to give and
// the resulting UI line. An answer is delivered when the loop runs, so a test makes the request,
// checks what was sent, runs the loop and then reads the results.
class PhoneRequestsTest : public testing::Test, protected ModuleTestHarness {
 protected:
  void SetUp() override {
    // Installed before the module starts and removed after it stops, so the module has the book
    // for its whole life.
    Hux::HostInstallKeluAddressBookBuddyData(&book_);
    app_ = StartModule(ui_);
    ASSERT_NE(app_, nullptr);
    // The tests deliver their answers through this sink, which is there once the harness has run
    // the loop.
    ASSERT_NE(ws_.sink(), nullptr);
  }
  void TearDown() override {
    StopModule();
    Hux::HostInstallKeluAddressBookBuddyData(nullptr);
  }
  Lines PhoneResults() const {
    Lines lines;
    for (const auto& call : ui_.calls()) {
      if (call.op == "OnPhoneResult") lines.push_back(call.args);
    }
    return lines;
  }

  hux_test::MemoryAddressBook book_;
  hux_test::RecordingUISink ui_;
  CQVPTApp* app_ = nullptr;
};

TEST_F(PhoneRequestsTest, EachRequestGoesOutAndItsAnswerReachesTheUI) {
  const std::vector<TenStringRecord> matched = [] {
    std::vector<TenStringRecord> list(1);
    list[0].texts[0] = u"bob@chat";
    return list;
  }();
  struct Case {
    const char* name;
    int place;
    std::function<int(IKeluABContactsHelper&)> request;
    std::string args;
    std::function<void(QV_webservice::IQVWebServiceSink*)> answer;
    Lines ui;
  };
  const Case cases[] = {
      {"match", 71,
       [](IKeluABContactsHelper& h) { return h.UploadAddressBook({{u"Bob", u"+1777"}, {u"Cy", u"+1888"}}); },
       "[Bob:+1777 Cy:+1888], \"+1555\", \"\"",
       [&matched](QV_webservice::IQVWebServiceSink* s) { s->OnMatchPhoneContactsResult(u"req", 0, &matched); },
       {"3 0 ptr 1 \"bob@chat\""}},
      {"register", 68, [](IKeluABContactsHelper& h) { return h.RegisterPhoneNumber(u"+1666", u"+1", u"x"); },
       "\"+1666\", \"+1\", \"x\"",
       [](QV_webservice::IQVWebServiceSink* s) { s->OnContactsResult(u"req", 0, 0, u"+1", u"+1666", 0, 0); },
       {"0 0 ptr 0 \"+1\" \"+1666\""}},
      {"verify", 70, [](IKeluABContactsHelper& h) { return h.VerifyPhoneNumber(u"+1666", u"4321", 9); },
       "\"+1666\", \"4321\", 9",
       [](QV_webservice::IQVWebServiceSink* s) { s->OnVerifyPhoneCodeResult(u"req", 0); }, {"1 0 null"}},
      {"unregister", 69, [](IKeluABContactsHelper& h) { return h.UnregisterPhoneNumber(3, 4); }, "3, 4",
       [](QV_webservice::IQVWebServiceSink* s) { s->OnUnregisterPhoneResult(u"req", 5, 0, 0); }, {"2 5 null"}},
  };
  CKeluABContactsHelper* helper = app_->GetABContactsHelper();
  ASSERT_NE(helper, nullptr);
  // The match request sends this stored number as its second argument, which is where +1555 in the
  // first case comes from.
  helper->SetPhoneNumberInfo(u"+1555", u"+1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Clear();
    // Hands the answer over when the request arrives; it reaches the sink in a later loop run, not
    // inside the request.
    ws_.OnCall(0, c.place, [this, answer = c.answer](const hux_test::WsCall&) { ws_.Sink(answer); });
    ASSERT_EQ(c.request(*helper), CKeluABContactsHelper::kDone);
    const std::vector<hux_test::WsCall> sent = ws_.CallsTo(0, c.place);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, c.args);
    EXPECT_TRUE(PhoneResults().empty()) << "answered later, on the loop";
    loop_.RunUntilIdle();
    EXPECT_EQ(PhoneResults(), c.ui);
  }
}

// A stand-in that refuses a request leaves it unsent, and nothing comes back.
TEST_F(PhoneRequestsTest, ARefusedRequestIsNotSent) {
  // Place 68 is the registration from the table above, and 0 is its refusal.
  ws_.SetAnswer(0, 68, 0);
  EXPECT_EQ(app_->GetABContactsHelper()->RegisterPhoneNumber(u"+1666", u"+1", u""), CKeluABContactsHelper::kNotSent);
  loop_.RunUntilIdle();
  EXPECT_TRUE(PhoneResults().empty());
}

}  // namespace phone_requests_test
