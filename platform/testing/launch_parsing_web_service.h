#pragma once
// The web-service stand-in whose operation 0 parses launch texts as the module does (qv_webservice/launch_text.h).

#include "platform/testing/fake_web_service.h"
#include "qv_webservice/launch_text.h"

namespace hux_test {

class LaunchParsingWebService : public FakeWebService {
 public:
  int ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out) override {
    FakeWebService::ParseLaunchText(text, nullptr);  // logged like every call
    return QV_webservice::ParseLaunchText(text, out);
  }
};

}  // namespace hux_test
