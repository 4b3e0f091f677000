#include "tools/kchat-host/ws_script.h"

#include <json/reader.h>
#include <json/value.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "hux/string_convert.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/fake_web_service_module.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/web_service_records.h"
#include "qv_webservice/web_service_sink.h"

namespace {

constexpr int kMaxScriptBytes = 1 << 20;
constexpr int kMaxDelayMs = 600000;

// A sign-in result as the script gives it; kept alive until the sink has it.
struct ScriptedLogin {
  hux_test::FakeLoginProfile profile;
  LoginResult result;
};

bool IsPlace(const Json::Value& v) { return v.isInt() && v.asInt() >= 0 && v.asInt() < 100; }

}  // namespace

ScriptedWebService::ScriptedWebService(std::ostream& out)
    : out_(out), ws_(std::make_unique<hux_test::FakeWebService>()) {
  // The module's meeting processes get real launch-parameter objects, as from the host's web service.
  ws_->SetConfLaunchParamFactory([] { return new ConfLaunchParam(); }, [](ConfLaunchParam* p) { delete p; });
}

ScriptedWebService::~ScriptedWebService() {
  module_.reset();
  ws_.reset();
}

bool ScriptedWebService::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out_ << "host: cannot read the web-service script " << path << std::endl;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().size() > kMaxScriptBytes) {
    out_ << "host: the web-service script is too large" << std::endl;
    return false;
  }
  return LoadText(text.str());
}

bool ScriptedWebService::LoadText(const std::string& json) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(json, root, false) || !root.isObject() || !root["rules"].isArray()) {
    out_ << "host: the web-service script is not {\"rules\": [...]}" << std::endl;
    return false;
  }
  for (const Json::Value& rule : root["rules"]) {
    const Json::Value& on = rule["on"];
    if (!rule.isObject() || !on.isObject() || !IsPlace(on["iface"]) || !IsPlace(on["op"])) {
      out_ << "host: a web-service rule needs \"on\": {\"iface\": N, \"op\": N}" << std::endl;
      return false;
    }
    const int iface = on["iface"].asInt();
    const int op = on["op"].asInt();
    if (rule["answer"].isIntegral()) ws_->SetAnswer(iface, op, rule["answer"].asInt64());
    if (rule["answer"].isString()) ws_->SetAnswerText(iface, op, Hux::FromUtf8(rule["answer"].asCString()));
    const Json::Value then = rule["then"].isArray() ? rule["then"] : Json::Value(Json::arrayValue);
    for (const Json::Value& step : then) {
      if (!step.isObject() || step["sink"].asString() != "OnLoginResult") {
        out_ << "host: only \"sink\": \"OnLoginResult\" can be scripted so far" << std::endl;
        return false;
      }
    }
    hux_test::FakeWebService* ws = ws_.get();
    std::ostream* out = &out_;
    ws_->OnCall(iface, op, [ws, out, then, iface, op](const hux_test::WsCall&) {
      // Arguments may hold passwords and tokens: only the operation is shown.
      *out << "ws call iface=" << iface << " op=" << op << std::endl;
      for (const Json::Value& step : then) {
        auto login = std::make_shared<ScriptedLogin>();
        login->result.resultCode = step["code"].isInt() ? step["code"].asInt() : 0;
        if (step["profile"].isObject()) {
          for (const std::string& name : step["profile"].getMemberNames()) {
            int place = -1;
            try {
              place = std::stoi(name);
            } catch (...) {
              continue;
            }
            const Json::Value& v = step["profile"][name];
            if (v.isString()) login->profile.Set(place, Hux::FromUtf8(v.asCString()));
            if (v.isIntegral()) login->profile.Set(place, static_cast<int64_t>(v.asInt64()));
          }
          login->result.profile = &login->profile;
        }
        if (step["sso_domain"].isString()) login->result.ssoDomain = Hux::FromUtf8(step["sso_domain"].asCString());
        int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
        if (delay < 0 || delay > kMaxDelayMs) delay = 0;
        ws->Sink(
            [login, out](QV_webservice::IQVWebServiceSink* sink) {
              *out << "ws sink OnLoginResult code=" << login->result.resultCode << std::endl;
              sink->OnLoginResult(&login->result);
            },
            delay);
      }
    });
  }
  return true;
}

void ScriptedWebService::Register() {
  if (!module_) module_ = std::make_unique<hux_test::FakeWebServiceModule>(ws_.get());
}

void ScriptedWebService::Unregister() { module_.reset(); }
