// The messenger's web requests and downloads reach the application's web service, and only when it has one.

#include <gtest/gtest.h>

#include <string>

#include "app/pt_app.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/scoped_host_doubles.h"

namespace {

// Drives one application object first without a web service and then with a recording fake,
// checking that the request interface, the download's answer and the request ID it fills in follow
// the service that is installed.
TEST(AppMessengerWebRequestsTest, RequestsAndDownloadsGoToTheWebServiceWhenThereIsOne) {
  hux_test::ScopedHostDoubles doubles;
  CQVPTApp app;
  Hux::CStringW id;
  EXPECT_EQ(app.GetWebRequestService(), nullptr);
  EXPECT_EQ(app.DownloadFile(u"https://gif.example/g1", u"/tmp/g1.gif", 0, id), 0);
  EXPECT_TRUE(id.IsEmpty());

  hux_test::FakeWebService ws;
  app.SetWebServiceForTesting(&ws);
  EXPECT_EQ(app.GetWebRequestService(), ws.Iface9());
  EXPECT_EQ(app.DownloadFile(u"https://gif.example/g1", u"/tmp/g1.gif", 3, id), 1);
  EXPECT_EQ(Hux::Utf16ToUtf8(id.view()), ws.last_request_id());
  // Asserted, because the next line reads the first recorded call.
  ASSERT_EQ(ws.CallsTo(0, 37).size(), 1u);
  const std::string args = ws.CallsTo(0, 37)[0].args;
  EXPECT_NE(args.find("https://gif.example/g1"), std::string::npos) << args;
  EXPECT_NE(args.find("/tmp/g1.gif"), std::string::npos) << args;
  EXPECT_NE(args.find('3'), std::string::npos) << args;
  // A refused download says so.
  ws.SetAnswer(0, 37, 0);
  EXPECT_EQ(app.DownloadFile(u"https://gif.example/g2", u"/tmp/g2.gif", 0, id), 0);
  // The fake is declared after the application and so is destroyed before it, hence the pointer is
  // cleared here.
  app.SetWebServiceForTesting(nullptr);
}

}  // namespace
