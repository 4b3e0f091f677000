/*
 * Runs typed contact, favourites and idle-time commands against the messenger of the given api and
 * prints a "host:" line with the outcome. RunSubscriptionCommand is the entry: it offers the words
 * to RunWebLookupCommand first, which takes "resolve" and "user-profile" and plays the server's
 * answer itself through the fake web service, and then handles its own six verbs. The return value
 * tells whether the verb was recognised, not whether the command worked: a wrong word count or a
 * missing messenger also returns true.
 */
#include "tools/kchat-host/subscription_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/user_idle.h"
#include "messenger/messenger.h"
#include "platform/testing/fake_web_service.h"
#include "signin/request_records.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"

namespace {

// The injected idle time the "idle" command sets: what the messenger's idle rule reads as the user's
// input-idle time (unknown until the first command).
int64_t& InjectedIdleMs() {
  // The static outlives the command that sets it, so the idle source installed by "idle <minutes>"
  // can read it later without capturing anything.
  static int64_t idleMs = -1;
  return idleMs;
}

}  // namespace

// resolve <email> [jid] and user-profile <jid> [first] [last]: the stand-in web service answers at once, with the
// jid found (none: not found) or with the names given.
bool RunWebLookupCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  const std::string& verb = words[0];
  if (verb != "resolve" && verb != "user-profile") return false;
  // The counts include the verb: resolve takes 2 or 3 words, user-profile 2 to 4.
  if (words.size() < 2 || words.size() > (verb == "resolve" ? 3u : 4u)) {
    out << UsageLine(verb) << std::endl;
    return true;
  }
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  // The answers below are played through FakeWebService operations, so another kind of web service
  // makes this cast null and ends the command.
  auto* ws = api ? dynamic_cast<hux_test::FakeWebService*>(api->GetWebService()) : nullptr;
  if (!messenger || !ws) {
    out << "host: " << verb << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  const Hux::CStringW first = Hux::FromUtf8(words[1].c_str());
  const Hux::CStringW second = words.size() > 2 ? Hux::FromUtf8(words[2].c_str()) : Hux::CStringW();
  if (verb == "resolve") {
    const int result = messenger->ResolveBuddyEmailViaHost(first);
    // Read straight after the call, before another request can become the last one, so that the
    // answer names this request.
    const Hux::CStringW id = Hux::FromUtf8(ws->last_request_id().c_str());
    out << "host: resolve " << words[1] << " -> " << result << std::endl;
    if (result) {
      // Id and jid are captured by value, so the answer does not depend on this function's locals.
      // With a jid the code is 0; without one it is 1 and the text is empty.
      ws->Sink([id, second](QV_webservice::IQVWebServiceSink* sink) {
        sink->OnMessengerWebResult(id, second.IsEmpty() ? 1 : 0, second);
      });
    }
    return true;
  }
  Hux::CStringW requestId;
  const int result = messenger->FetchUserProfile(first, &requestId);
  out << "host: user-profile " << words[1] << " -> " << result << std::endl;
  if (!result) return true;
  const Hux::CStringW last = words.size() > 3 ? Hux::FromUtf8(words[3].c_str()) : Hux::CStringW();
  // The cast holds because the id was filled in by FetchUserProfile above. A name that was not
  // given leaves its profile field untouched.
  ws->Complete(Hux::Utf16ToUtf8(requestId.view()), [second, last](QV_webservice::BaseRequest* r) {
    auto* fetch = static_cast<QV_webservice::FetchUserProfileRequest*>(r);
    fetch->resultCode = 0;
    if (!second.IsEmpty()) fetch->profile.firstName.Set(second);
    if (!last.IsEmpty()) fetch->profile.lastName.Set(last);
  });
  return true;
}

bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  if (RunWebLookupCommand(api, words, out)) return true;
  const std::string& verb = words[0];
  if (verb != "subscribe" && verb != "accept" && verb != "decline" && verb != "favorite" && verb != "unfavorite" &&
      verb != "idle") {
    return false;
  }
  if (words.size() != 2) {
    out << UsageLine(verb) << std::endl;
    return true;
  }
  // Virtual operations and inline accessors only: the module exports no symbols.
  ns_kelu_messager::CKeluMessenger* core = api ? api->GetMessenger() : nullptr;
  ns_kelu_messager::IKeluMessenger* messenger = core;
  if (!messenger) {
    out << "host: " << verb << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  const Hux::CStringW jid = Hux::FromUtf8(words[1].c_str());
  int result = 0;
  if (verb == "subscribe") {
    result = messenger->RequestSubscription(jid);
  } else if (verb == "accept" || verb == "decline") {
    result = messenger->RespondToFriendRequest(jid, verb == "accept" ? 1 : 0);
  } else if (verb == "favorite") {
    result = messenger->AddBuddyToGroup(jid, 0, u"Favorites");
  } else if (verb == "unfavorite") {
    result = messenger->RemoveBuddyFromGroup(jid, u"Favorites");
  } else if (words[1] == "machine") {
    // Back to the machine's own idle time (systemd-logind's), after an override.
    core->SetIdleSource(Hux::GetUserIdleMilliseconds);
    // Read here once more just for the printed line; the messenger asks the installed source
    // itself.
    const int64_t ms = Hux::GetUserIdleMilliseconds();
    out << "host: idle machine -> " << (ms < 0 ? std::string(Word("unknown")) : std::to_string(ms) + " ms")
        << std::endl;
    return true;
  } else {
    int minutes = 0;
    if (!Hux::StringToInt(words[1], &minutes)) {
      out << UsageLine("idle") << std::endl;
      return true;
    }
    // The cast comes before the multiplication because an int product would overflow from 35792
    // minutes on. "idle 5" stores 300000, and "idle -3" stores -1 for unknown.
    InjectedIdleMs() = minutes < 0 ? -1 : static_cast<int64_t>(minutes) * 60 * 1000;
    core->SetIdleSource([] { return InjectedIdleMs(); });
    result = 1;
  }
  out << "host: " << verb << " " << words[1] << " -> " << result << std::endl;
  return true;
}
