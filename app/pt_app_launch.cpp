#include "app/pt_app.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"

namespace {

constexpr char16_t kKeyLaunchAction[] = u"com.kelu.client.launchAction";

// The remembered launch action; false without a property store or when it cannot be read.
bool ReadLaunchAction(Hux::CStringW& out) {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  return props && props->ReadText(kKeyLaunchAction, out, Hux::kPropSectionKeluChat, 0);
}

}  // namespace

int CQVPTApp::IsLaunchActionJoinOrStart() {
  Hux::CStringW action;
  if (!ReadLaunchAction(action)) return 0;
  return action == u"join" || action == u"start" ? 1 : 0;
}

int CQVPTApp::IsLaunchActionJoin() {
  Hux::CStringW action;
  if (!ReadLaunchAction(action)) return 0;
  return action == u"join" ? 1 : 0;
}

// Launch URLs, command-line actions and stored launch actions: none is pending in this build.
void CQVPTApp::RunCommandLineActions(const Hux::CStringW&) {}

void CQVPTApp::ProbeConfigFile() {}

void CQVPTApp::RunStoredLaunchAction(int& outStarted) { outStarted = 0; }

// The base edition signs in by itself after an earlier sign-in, unless a stored launch action will.
int CQVPTApp::ShouldAutoSignIn() {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (!props) return 0;
  Hux::CStringW lastLogin;
  // Sign-out clears the time to an empty text: that is no earlier sign-in either.
  if (!props->ReadText(u"com.kelu.client.lastLoginTime", lastLogin, Hux::kPropSectionKeluChat, 0) ||
      lastLogin.IsEmpty()) {
    return 0;
  }
  Hux::CStringW action;
  if (!ReadLaunchAction(action)) return 1;
  return action == u"join" || action == u"start" || action == u"schedule" ? 0 : 1;
}
