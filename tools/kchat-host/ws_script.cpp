/*
 * Turns a JSON script into the behaviour of a fake web service: a rule names an interface and
 * operation, what the call returns and which results follow. LoadText checks the whole script,
 * then installs a callback for each rule; on a call it walks the steps and hands each to the
 * helper for its kind, which completes the pending request or answers through a sink. The helpers
 * replace absent fields by defaults and report no errors, so type errors must be caught by the
 * Check functions. A delivered login writes the user string shared with the mark and sticker
 * stores.
 */
#include "tools/kchat-host/ws_script.h"

#include <json/value.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "messenger/giphy_requests.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/fake_web_service_module.h"
#include "platform/testing/launch_parsing_web_service.h"
#include "qv_webservice/app_sinks.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/web_service_records.h"
#include "qv_webservice/web_service_sink.h"
#include "signin/partner_request.h"
#include "signin/push_crypto_service.h"
#include "tools/kchat-host/file_server.h"
#include "tools/kchat-host/mark_store.h"
#include "tools/kchat-host/option_file.h"
#include "tools/kchat-host/sticker_store.h"

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;
// Ten minutes. A delay that is negative or above this is not clamped to the limit but becomes 0:
// 600000 is kept, 600001 is delivered with no delay.
constexpr int kMaxDelayMs = 600000;

// A sign-in result as the script gives it; kept alive until the sink has it.
struct ScriptedLogin {
  // result.profile is set to point at this member, so the struct must stay in one place; it is
  // held by shared_ptr and not copied.
  hux_test::FakeLoginProfile profile;
  LoginResult result;
};

// isInt comes first because asInt throws on a text. The bounds match the "0 to 99" that
// CheckRule's message promises.
bool IsPlace(const Json::Value& v) { return v.isInt() && v.asInt() >= 0 && v.asInt() < 100; }

// A GIF-service step: {"complete": "giphy", "after_ms": N, "code": N, "gifs": [{"id": "g1",
// "renditions": {"fixed_height_small": {"url": "...", "size": "1024"}}}]}.
bool CheckGiphyStep(const Json::Value& step, std::string* error) {
  *error =
      "a giphy step has \"after_ms\" and \"code\" as numbers and \"gifs\" as a list of {\"id\": text, "
      "\"renditions\": {name: {\"url\": text, \"size\": text}}}";
  if ((step.isMember("code") && !step["code"].isInt()) || (step.isMember("after_ms") && !step["after_ms"].isInt()) ||
      (step.isMember("gifs") && !step["gifs"].isArray())) {
    return false;
  }
  // A missing "gifs" reads as a null value, which iterates as an empty list, so the step is still
  // valid.
  for (const Json::Value& gif : step["gifs"]) {
    if (!gif.isObject() || !gif["id"].isString() || (gif.isMember("renditions") && !gif["renditions"].isObject())) {
      return false;
    }
    for (const std::string& name : gif["renditions"].getMemberNames()) {
      const Json::Value& r = gif["renditions"][name];
      // Both fields are optional, but one that is present must be a text; "size" is therefore
      // "1024" in quotes, not 1024.
      if (!r.isObject() || (r.isMember("url") && !r["url"].isString()) ||
          (r.isMember("size") && !r["size"].isString())) {
        return false;
      }
    }
  }
  // The message was filled in up front so that each early return could share it; success has to
  // take it back.
  error->clear();
  return true;
}

// The results a GIF request receives, as the GIF service would fill them.
std::vector<QV_webservice::GiphyResultItem> GiphyResults(const Json::Value& step) {
  std::vector<QV_webservice::GiphyResultItem> results;
  for (const Json::Value& gif : step["gifs"]) {
    QV_webservice::GiphyResultItem item;
    // CheckGiphyStep has made sure that "id" is a text, so it is read without another test.
    item.id = Hux::FromUtf8(gif["id"].asCString());
    for (const std::string& name : gif["renditions"].getMemberNames()) {
      const Json::Value& r = gif["renditions"][name];
      QV_webservice::GiphyResultItem::Rendition rendition;
      // A rendition without "url" or "size" is still added under its name, with that field left at
      // its default.
      if (r["url"].isString()) rendition.url = Hux::FromUtf8(r["url"].asCString());
      if (r["size"].isString()) rendition.sizeText = Hux::CStringA(r["size"].asCString());
      item.renditions[Hux::CStringA(name.c_str())] = rendition;
    }
    results.push_back(std::move(item));
  }
  return results;
}

// Completes the request just submitted (interface 9) when it is a GIF search or look-up.
void CompleteGiphy(hux_test::FakeWebService* ws, std::ostream* out, const Json::Value& step) {
  // The rule's callback runs as part of the call, so the last request is the one that triggered
  // it. The id is copied because other requests may follow before the delay is over.
  const std::string id = ws->last_request_id();
  const int code = step["code"].isInt() ? step["code"].asInt() : 0;
  int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
  if (delay < 0 || delay > kMaxDelayMs) delay = 0;
  // Held by shared_ptr so that copying the callback copies a pointer and not the whole list.
  auto results = std::make_shared<std::vector<QV_webservice::GiphyResultItem>>(GiphyResults(step));
  ws->Complete(
      id,
      [out, id, code, results](QV_webservice::BaseRequest* request) {
        request->resultCode = code;
        // The type code decides which request class the cast may assume. A request of another type
        // gets just the result code, and the GIF list is dropped.
        if (request->typeCode == QV_webservice::kRequestGiphyByText) {
          static_cast<QV_webservice::GetGIFFromGiphyByStrRequest*>(request)->results = *results;
        } else if (request->typeCode == QV_webservice::kRequestGiphyById) {
          static_cast<QV_webservice::GetGiphyInfoByGiphyIDRequest*>(request)->results = *results;
        }
        *out << "ws complete " << id << " type=" << request->typeCode << " code=" << code << " gifs=" << results->size()
             << std::endl;
      },
      delay);
}

// isObject must come first: JsonCpp does not allow a lookup by name on a number, text or list.
bool IsPartnerStep(const Json::Value& step) {
  return step.isObject() && step["complete"].isString() && step["complete"].asString() == "partner";
}

// A partner-server step: {"complete": "partner", "match": "client_credentials", "status": 200,
// "body": "{...}", "after_ms": N}.
bool CheckPartnerStep(const Json::Value& step, std::string* error) {
  // "match" is the one required field. CompletePartner falls back to status 200, an empty body and
  // no delay for the others.
  if (!step["match"].isString() || (step.isMember("status") && !step["status"].isInt()) ||
      (step.isMember("body") && !step["body"].isString()) || (step.isMember("after_ms") && !step["after_ms"].isInt())) {
    *error = "a partner step has \"match\" and \"body\" as texts, \"status\" and \"after_ms\" as numbers";
    return false;
  }
  return true;
}

// Completes the partner request just submitted when its URL holds the step's "match"; true then.
bool CompletePartner(hux_test::FakeWebService* ws, std::ostream* out, const Json::Value& step) {
  const std::string id = ws->last_request_id();
  QV_webservice::BaseRequest* pending = ws->PendingRequest(id);
  // Returning false leaves the request pending, so the caller can offer it to the next partner
  // step. The type test also guards the cast below.
  if (!pending || pending->typeCode != QV_webservice::kRequestPartnerAccount) return false;
  auto* request = static_cast<QV_webservice::VAZBaseRequest*>(pending);
  const std::string url = Hux::ToUtf8String(request->url);
  // A plain substring test on the whole URL, query included: "client_credentials" matches a URL
  // ending in "?grant_type=client_credentials". An empty "match" fits any URL.
  if (url.find(step["match"].asString()) == std::string::npos) return false;
  const int status = step["status"].isInt() ? step["status"].asInt() : 200;
  const std::string body = step["body"].isString() ? step["body"].asString() : std::string();
  int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
  if (delay < 0 || delay > kMaxDelayMs) delay = 0;
  // Queries may hold tokens: only the path is shown.
  const std::string path = url.substr(0, url.find('?'));
  ws->Complete(
      id,
      [out, id, status, body, path](QV_webservice::BaseRequest* r) {
        auto* partner = static_cast<QV_webservice::VAZBaseRequest*>(r);
        // The result code stays 0 even for an HTTP error: a scripted 401 reaches the client as a
        // finished request whose httpStatus is 401.
        partner->resultCode = 0;
        partner->httpStatus = status;
        partner->replyBody = Hux::CStringA(body);
        *out << "ws complete " << id << " partner " << path << " status=" << status << std::endl;
      },
      delay);
  return true;
}

// Tests the shape alone; whether the text is "answer" or "package" is checked in CheckStep.
bool IsUpdateStep(const Json::Value& step) { return step.isObject() && step["update"].isString(); }

// The version check's answer text, or the end of the package download, for the request just made, through
// the update sinks the client registered.
void DeliverUpdate(hux_test::FakeWebService* ws, std::ostream* out, const Json::Value& step) {
  // Taken at the time of the call, since a later request would otherwise lend its id to a delayed
  // answer.
  const Hux::CStringW id = Hux::FromUtf8(ws->last_request_id().c_str());
  // CheckStep lets through just "answer" and "package", so false here means the package download.
  // An answer ignores "code", and a package ignores "text".
  const bool answer = step["update"].asString() == "answer";
  const Hux::CStringW text = Hux::FromUtf8(step["text"].isString() ? step["text"].asCString() : "");
  const int code = step["code"].isInt() ? step["code"].asInt() : 0;
  int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
  if (delay < 0 || delay > kMaxDelayMs) delay = 0;
  ws->Sink(
      [ws, out, id, answer, text, code](QV_webservice::IQVWebServiceSink*) {
        *out << "ws update " << (answer ? "answer" : "package code=" + std::to_string(code)) << std::endl;
        // The sinks are looked up when the answer is delivered, not when the call is made, so one
        // registered during the delay is reached too.
        for (QV_webservice::IUpdateServiceSink* sink : ws->update_sinks()) {
          if (answer) {
            sink->RelayTextResult(id, 0, 0, text);
          } else {
            sink->RelayRequestResult(id, 0, code);
          }
        }
      },
      delay);
}

// Both CheckStep and the rule callback ask this, so a name added here is checked and delivered as
// a Google step; DeliverGoogle must then learn it, as it treats a name other than the first as a
// refresh.
bool IsGoogleSink(const std::string& name) { return name == "OnGoogleAccessToken" || name == "OnGoogleTokenRefreshed"; }

// An answer of the Google API object, on the main loop through the sink the module registered for it.
void DeliverGoogle(hux_test::FakeWebService* ws, std::ostream* out, const Json::Value& step) {
  const std::string name = step["sink"].asString();
  const int code = step["code"].isInt() ? step["code"].asInt() : 0;
  const Hux::CStringW access = Hux::FromUtf8(step["access_token"].isString() ? step["access_token"].asCString() : "");
  const Hux::CStringW refresh =
      Hux::FromUtf8(step["refresh_token"].isString() ? step["refresh_token"].asCString() : "");
  // isUInt turns down negative values and texts, which then count as a lifetime of 0.
  const uint32_t lifetime = step["expires_in"].isUInt() ? step["expires_in"].asUInt() : 0;
  int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
  if (delay < 0 || delay > kMaxDelayMs) delay = 0;
  ws->Sink(
      [ws, out, name, code, access, refresh, lifetime](QV_webservice::IQVWebServiceSink*) {
        // Looked up at delivery. If no sink is registered by then, the step is dropped without a
        // printed line.
        QV_webservice::IKeluGoogleAPISink* google = ws->google_sink();
        if (!google) return;
        *out << "ws sink " << name << " code=" << code << std::endl;
        if (name == "OnGoogleAccessToken") {
          google->OnGoogleAccessToken(nullptr, code, access);
        } else {
          google->OnGoogleTokenRefreshed(nullptr, code, access, refresh, lifetime, 0);
        }
      },
      delay);
}

// Results of the address-book helper's phone requests and the newer-version notice, named by their sink
// operation.
bool IsPhoneSink(const std::string& name) {
  // DeliverPhone sends a name it does not test for to OnNewerVersionNotice, so a name added here
  // needs its own branch there.
  return name == "OnContactsResult" || name == "OnVerifyPhoneCodeResult" || name == "OnUnregisterPhoneResult" ||
         name == "OnMatchPhoneContactsResult" || name == "OnNewerVersionNotice";
}

// The message is set before the checks and stays set on success, so a caller must go by the return
// value and not by whether the text is empty.
bool CheckPhoneStep(const Json::Value& step, std::string* error) {
  *error =
      "a phone step's \"code\", \"state\", \"value\" and \"after_ms\" are numbers, \"country\", \"number\" and "
      "\"version\" texts, \"matched\" a list of texts";
  for (const char* n : {"code", "state", "value", "after_ms"}) {
    if (step.isMember(n) && !step[n].isInt()) return false;
  }
  for (const char* t : {"country", "number", "version"}) {
    if (step.isMember(t) && !step[t].isString()) return false;
  }
  if (step.isMember("matched")) {
    if (!step["matched"].isArray()) return false;
    // The entries must be texts because DeliverPhone calls asCString on them without a further
    // test.
    for (const Json::Value& jid : step["matched"]) {
      if (!jid.isString()) return false;
    }
  }
  return true;
}

void DeliverPhone(hux_test::FakeWebService* ws, std::ostream* out, const Json::Value& step) {
  const std::string name = step["sink"].asString();
  const int code = step["code"].isInt() ? step["code"].asInt() : 0;
  const int state = step["state"].isInt() ? step["state"].asInt() : 0;
  const int value = step["value"].isInt() ? step["value"].asInt() : 0;
  // Captures the step by reference, which is fine because it is used just on the next line; the
  // delayed callback gets the finished strings instead.
  auto text = [&step](const char* n) { return Hux::FromUtf8(step[n].isString() ? step[n].asCString() : ""); };
  const Hux::CStringW country = text("country"), number = text("number"), version = text("version");
  auto matched = std::make_shared<std::vector<TenStringRecord>>();
  // Each jid becomes one record with the jid in texts[0] and the other texts left as constructed.
  // A step without "matched" gives an empty list.
  for (const Json::Value& jid : step["matched"]) {
    matched->emplace_back();
    matched->back().texts[0] = Hux::FromUtf8(jid.asCString());
  }
  int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
  if (delay < 0 || delay > kMaxDelayMs) delay = 0;
  // The answer names the request just made (a phone or contacts request the rule is on).
  const std::string last = ws->last_request_id();
  // With no request made so far, a fixed id keeps the answer from carrying an empty one.
  const Hux::CStringW id = Hux::FromUtf8(last.empty() ? std::string("phone-1") : last);
  // The sink gets a bare pointer to the matched list. The callback's shared_ptr owns that list, so
  // it is there for the length of the call and no longer promised after it.
  ws->Sink(
      [out, name, id, code, state, value, country, number, version, matched](QV_webservice::IQVWebServiceSink* sink) {
        *out << "ws sink " << name << " code=" << code << std::endl;
        if (name == "OnContactsResult") {
          sink->OnContactsResult(id, code, state, country, number, 0, 0);
        } else if (name == "OnVerifyPhoneCodeResult") {
          sink->OnVerifyPhoneCodeResult(id, code);
        } else if (name == "OnUnregisterPhoneResult") {
          sink->OnUnregisterPhoneResult(id, code, 0, 0);
        } else if (name == "OnMatchPhoneContactsResult") {
          sink->OnMatchPhoneContactsResult(id, code, matched.get());
        } else {
          sink->OnNewerVersionNotice(id, code, version, value, 0, 0, 0, 0, 0);
        }
      },
      delay);
}

// What a "then" step may hold; every reader below relies on these types.
bool CheckStep(const Json::Value& step, std::string* error) {
  // The kinds are told apart in the order the rule callback relies on: "complete" and "update"
  // steps first, then the sinks by name, with the login result as the last form. A new kind needs
  // a branch here and one in the callback.
  if (step.isObject() && step["complete"].isString() && step["complete"].asString() == "giphy") {
    return CheckGiphyStep(step, error);
  }
  if (IsPartnerStep(step)) return CheckPartnerStep(step, error);
  if (IsUpdateStep(step)) {
    *error = "an update step is \"update\": \"answer\" with a \"text\", or \"update\": \"package\" with a \"code\"";
    // The message is already in place, so a wrong kind or a wrongly typed field just returns false
    // with it.
    const std::string kind = step["update"].asString();
    return (kind == "answer" || kind == "package") && (!step.isMember("text") || step["text"].isString()) &&
           (!step.isMember("code") || step["code"].isInt()) && (!step.isMember("after_ms") || step["after_ms"].isInt());
  }
  if (step.isObject() && step["sink"].isString() && IsGoogleSink(step["sink"].asString())) {
    *error = "a Google step's \"code\", \"after_ms\" and \"expires_in\" are numbers, its tokens texts";
    return (!step.isMember("code") || step["code"].isInt()) &&
           (!step.isMember("after_ms") || step["after_ms"].isInt()) &&
           (!step.isMember("expires_in") || step["expires_in"].isUInt()) &&
           (!step.isMember("access_token") || step["access_token"].isString()) &&
           (!step.isMember("refresh_token") || step["refresh_token"].isString());
  }
  if (step.isObject() && step["sink"].isString() && IsPhoneSink(step["sink"].asString())) {
    return CheckPhoneStep(step, error);
  }
  // What arrives here matched none of the forms above, so a step that is not an object, has no
  // "sink" text or names an unknown sink is refused.
  if (!step.isObject() || !step["sink"].isString() || step["sink"].asString() != "OnLoginResult") {
    *error =
        "a step is \"sink\": \"OnLoginResult\", \"OnGoogleAccessToken\", \"OnGoogleTokenRefreshed\", a phone "
        "result (\"OnContactsResult\", ...), \"complete\": \"giphy\", \"complete\": \"partner\" or \"update\"";
    return false;
  }
  const bool typed = (!step.isMember("code") || step["code"].isInt()) &&
                     (!step.isMember("after_ms") || step["after_ms"].isInt()) &&
                     (!step.isMember("sso_domain") || step["sso_domain"].isString()) &&
                     (!step.isMember("profile") || step["profile"].isObject());
  if (!typed) {
    *error = "a step's \"code\" and \"after_ms\" are numbers, \"sso_domain\" a text, \"profile\" an object";
    return false;
  }
  if (step.isMember("profile")) {
    for (const std::string& name : step["profile"].getMemberNames()) {
      const Json::Value& v = step["profile"][name];
      // At most two digits keeps the later atoi within 0 to 99. "7" and "07" both name place 7,
      // while "100", "-1" and "x" are refused, as is a fraction or a list as the value.
      if (name.empty() || name.size() > 2 || name.find_first_not_of("0123456789") != std::string::npos ||
          !(v.isString() || v.isInt64())) {
        *error = "a profile entry is \"<place 0-99>\": text or whole number";
        return false;
      }
    }
  }
  return true;
}

bool CheckRule(const Json::Value& rule, std::string* error) {
  // The tests run from the outside in, so "iface" and "op" are looked up only once "on" is known
  // to be an object.
  if (!rule.isObject() || !rule["on"].isObject() || !IsPlace(rule["on"]["iface"]) || !IsPlace(rule["on"]["op"])) {
    *error = "a rule needs \"on\": {\"iface\": N, \"op\": N} with N from 0 to 99";
    return false;
  }
  if (rule.isMember("answer") && !rule["answer"].isInt64() && !rule["answer"].isString()) {
    *error = "a rule's \"answer\" is a whole number or a text";
    return false;
  }
  if (rule.isMember("then") && !rule["then"].isArray()) {
    *error = "a rule's \"then\" is a list";
    return false;
  }
  // A rule without "then" has no steps to check and is valid: it may just set an answer, or do
  // nothing more than print the call.
  for (const Json::Value& step : rule["then"]) {
    if (!CheckStep(step, error)) return false;
  }
  return true;
}

}  // namespace

ScriptedWebService::ScriptedWebService(std::ostream& out)
    : out_(out), ws_(std::make_unique<hux_test::LaunchParsingWebService>()) {
  // The module's meeting processes get real launch-parameter objects, as from the host's web service.
  ws_->SetConfLaunchParamFactory([] { return new ConfLaunchParam(); }, [](ConfLaunchParam* p) { delete p; });
  // The crypto service reads the chat service's profile and remote-control pushes.
  crypto_ = std::make_unique<PushPayloadCryptoService>();
  // The web service gets a bare pointer while this object keeps the ownership, so crypto_ has to
  // live at least as long as ws_ uses it.
  ws_->SetCryptoService(crypto_.get());
}

// Taken down from the users to the used: the stores lean on the file server, and stores, file
// server and module were all built on the web service, which goes last. Resetting ws_ here also
// ends it while crypto_, whose pointer it holds, still exists.
ScriptedWebService::~ScriptedWebService() {
  stickers_.reset();
  marks_.reset();
  files_.reset();
  module_.reset();
  ws_.reset();
}

bool ScriptedWebService::LoadFile(const std::string& path, std::string* error) {
  std::string text;
  // A file that cannot be read, or is refused for its size, ends here with the reason in *error
  // and changes nothing.
  if (const OptionFileRead read = ReadOptionFile(path, kMaxScriptBytes, &text); read != OptionFileRead::kRead) {
    *error = OptionFileProblem(read, "1 MiB");
    return false;
  }
  return LoadText(text, error);
}

// Works in two passes over the rules: the first only checks, the second installs. It may be called
// before or after ServeFiles, and on false *error holds the reason.
bool ScriptedWebService::LoadText(const std::string& json, std::string* error) {
  Json::Value root;
  std::string why;
  if (!Hux::ParseOutsideJsonObject(json, &root, &why)) {
    *error = "is not JSON: " + why;
    return false;
  }
  if (!root["rules"].isArray()) {
    *error = "is not {\"rules\": [...]}";
    return false;
  }
  // Read without adding the member: indexing a missing one would create it.
  const Json::Value files = root.get("files", Json::Value());
  // The order is the index into filePace_: 0 and 1 go to SetPace, 2 and 3 to SetResults.
  // Reordering the names would swap those values.
  const char* const kFileKeys[] = {"steps", "every_ms", "upload_code", "download_code"};
  if (!files.isNull()) {
    // The && chain matters: isMember needs an object, and the range tests below call asInt, which
    // throws on a text, so they run only after the types have passed.
    bool typed = files.isObject();
    for (const char* key : kFileKeys) typed = typed && (!files.isMember(key) || files[key].isInt());
    typed =
        typed && (!files.isMember("steps") || (files["steps"].asInt() > 0 && files["steps"].asInt() <= 10000)) &&
        (!files.isMember("every_ms") || (files["every_ms"].asInt() > 0 && files["every_ms"].asInt() <= kMaxDelayMs));
    if (!typed) {
      *error =
          "has \"files\" other than {\"steps\": 1-10000, \"every_ms\": 1-600000, \"upload_code\": N, "
          "\"download_code\": N}";
      return false;
    }
  }
  // Every rule is checked before any takes effect: a bad script changes nothing.
  bool partner = false;
  for (const Json::Value& rule : root["rules"]) {
    if (!CheckRule(rule, error)) return false;
    // Looks through the steps of all rules, since one partner step anywhere is enough to need the
    // crypto service.
    for (const Json::Value& step : rule["then"]) partner = partner || IsPartnerStep(step);
  }
  // The partner device password is a digest made by the web service's crypto service.
  if (partner) {
    if (!crypto_) crypto_ = std::make_unique<OpenSslCryptoService>();
    ws_->SetCryptoService(crypto_.get());
  }
  // Keys the script leaves out keep their earlier value, so a second script with just "steps"
  // changes the step count and not the interval.
  for (int i = 0; i < 4; ++i) {
    if (files.isObject() && files[kFileKeys[i]].isInt()) filePace_[i] = files[kFileKeys[i]].asInt();
  }
  // The file server exists only after ServeFiles. Before that the values wait in filePace_, and
  // ServeFiles hands them over.
  if (files_) {
    files_->SetPace(filePace_[0], filePace_[1]);
    files_->SetResults(filePace_[2], filePace_[3]);
  }
  for (const Json::Value& rule : root["rules"]) {
    const Json::Value& on = rule["on"];
    const int iface = on["iface"].asInt();
    const int op = on["op"].asInt();
    // At most one of these two lines applies. A rule without "answer" sets neither, so the
    // service's present answer for the operation stays.
    if (rule["answer"].isInt64()) ws_->SetAnswer(iface, op, rule["answer"].asInt64());
    if (rule["answer"].isString()) ws_->SetAnswerText(iface, op, Hux::FromUtf8(rule["answer"].asCString()));
    // Copied into the callback by value, because root is gone when this function returns and the
    // calls come later. A missing "then" becomes an empty list.
    const Json::Value then = rule["then"].isArray() ? rule["then"] : Json::Value(Json::arrayValue);
    hux_test::FakeWebService* ws = ws_.get();
    std::ostream* out = &out_;
    // Shares the string itself and not its present text, so a login delivered later is seen by the
    // stores that hold the same pointer.
    std::shared_ptr<std::string> user = user_;
    // The callback holds bare pointers to the web service, which this object owns, and to the
    // output stream, which must therefore outlive the calls.
    ws_->OnCall(iface, op, [ws, out, then, iface, op, user](const hux_test::WsCall&) {
      // Arguments may hold passwords and tokens: only the operation is shown.
      *out << "ws call iface=" << iface << " op=" << op << std::endl;
      bool partnerDone = false;
      for (const Json::Value& step : then) {
        // Must come before the general "complete" test below, which would take a partner step for
        // a GIF one.
        if (IsPartnerStep(step)) {
          // The first step whose "match" the request's URL holds answers it.
          if (!partnerDone) partnerDone = CompletePartner(ws, out, step);
          continue;
        }
        if (IsUpdateStep(step)) {
          DeliverUpdate(ws, out, step);
          continue;
        }
        // Partner steps are already handled, so a checked step with "complete" is a GIF step.
        if (step.isMember("complete")) {
          CompleteGiphy(ws, out, step);
          continue;
        }
        if (IsGoogleSink(step["sink"].asString())) {
          DeliverGoogle(ws, out, step);
          continue;
        }
        if (IsPhoneSink(step["sink"].asString())) {
          DeliverPhone(ws, out, step);
          continue;
        }
        // Made anew for each call, so two logins under way at once do not share a result or a
        // profile.
        auto login = std::make_shared<ScriptedLogin>();
        login->result.resultCode = step["code"].isInt() ? step["code"].asInt() : 0;
        if (step["profile"].isObject()) {
          for (const std::string& name : step["profile"].getMemberNames()) {
            const int place = std::atoi(name.c_str());  // checked: one or two digits
            const Json::Value& v = step["profile"][name];
            // The JSON type picks the setter, so "5" in quotes is stored as a text and 5 as a
            // number. CheckStep has ruled out other types.
            if (v.isString()) login->profile.Set(place, Hux::FromUtf8(v.asCString()));
            if (v.isInt64()) login->profile.Set(place, static_cast<int64_t>(v.asInt64()));
          }
          // Points into the same shared object, which the callback keeps alive until the sink has
          // returned.
          login->result.profile = &login->profile;
        }
        if (step["sso_domain"].isString()) login->result.ssoDomain = Hux::FromUtf8(step["sso_domain"].asCString());
        int delay = step["after_ms"].isInt() ? step["after_ms"].asInt() : 0;
        if (delay < 0 || delay > kMaxDelayMs) delay = 0;
        // The text at key "2" becomes the signed-in user for the stores. If it is absent or a
        // number, the user is an empty text.
        const std::string uid =
            step["profile"].isObject() && step["profile"]["2"].isString() ? step["profile"]["2"].asString() : "";
        ws->Sink(
            [login, out, user, uid](QV_webservice::IQVWebServiceSink* sink) {
              *out << "ws sink OnLoginResult code=" << login->result.resultCode << std::endl;
              // Set before the sink is called, so whatever the client asks of the stores from
              // within OnLoginResult already sees the new user. A failed login leaves the previous
              // user in place.
              if (login->result.resultCode == 0) *user = uid;
              sink->OnLoginResult(&login->result);
            },
            delay);
      }
    });
  }
  return true;
}

// Can be called again with another folder: the stores are dropped and rebuilt around the new file
// server.
void ScriptedWebService::ServeFiles(const std::string& folder) {
  // The stores lean on the file server: they go first.
  stickers_.reset();
  marks_.reset();
  files_ = std::make_unique<StandInFileServer>(*ws_, out_, folder);
  // The user is passed as the shared pointer, so the stores can follow a login that happens after
  // they were made.
  marks_ = std::make_unique<StandInMarkStore>(*ws_, out_, folder, user_);
  stickers_ = std::make_unique<StandInStickerStore>(*ws_, out_, folder, user_, *files_);
  // A script loaded earlier could not reach the file server, so its pace and results are applied
  // now.
  files_->SetPace(filePace_[0], filePace_[1]);
  files_->SetResults(filePace_[2], filePace_[3]);
}

void ScriptedWebService::Register() {
  // A second call keeps the module that is already there, so it is not built twice.
  if (!module_) module_ = std::make_unique<hux_test::FakeWebServiceModule>(ws_.get());
}

// Drops the module alone. The web service and its rules remain, so Register can offer them again.
void ScriptedWebService::Unregister() { module_.reset(); }

// Leaves ws_ itself in place; the object goes in the destructor, after the parts built on it.
void ScriptedWebService::ReleaseModuleObjects() { ws_->ReleaseRequests(); }
