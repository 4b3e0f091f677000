#include "signin/vaz_feature_hook.h"

#include <memory>

#include "app/pt_app.h"
#include "hux/app_context.h"
#include "hux/prop_sections.h"
#include "hux/registry.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_records.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/partner_settings.h"
#include "signin/partner_sso_login_url.h"
#include "signin/pt_app_vaz.h"
#include "signin/web_service_sink_ext.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Argument count each hook expects; a call with another count is ignored.
constexpr int kHookArgCounts[kVazHookCount] = {2, 2, 1, 1, 1, 1, 2, 5, 2, 2, 1, 1, 2, 2,
                                               2, 2, 3, 1, 3, 4, 1, 1, 2, 3, 2, 2, 1, 2};

Hux::CStringW& LanguageText() {
  static Hux::CStringW text;
  return text;
}

uint8_t& SubjectEmptyFlag() {
  static uint8_t flag = 0;
  return flag;
}

// The partner application answers; before it exists (the data helper is made while the application is
// still being built) the process's device serial number does.
int PartnerHasDeviceSerialNumber(CQVPTApp* app) {
  if (auto* vaz = dynamic_cast<CQVPTAppVaz*>(app)) return vaz->HasDeviceSerialNumber();
  return CachedDeviceSerialNumber().IsEmpty() ? 0 : 1;
}

template <typename T>
T* Arg(const intptr_t* args, int i) {
  return reinterpret_cast<T*>(args[i]);
}

bool IsStoredFlagSet(kelu_data::IKeluAppPropData* store, const char16_t* key) {
  int flag = 0;
  return store->ReadFlag(key, flag, Hux::kPropSectionKeluChat, 0) && flag != 0;
}

void SetStoredFlag(kelu_data::IKeluAppPropData* store, const char16_t* key) {
  const int done = 1;
  store->WriteFlag(key, &done, Hux::kPropSectionKeluChat, 0);
}

// Hook 7: the launch text is kept for the UI; a stored one-shot "ignore" stops the launch.
void RunLaunchUrlHook(const Hux::CStringW& text, IQVPTAppUISink* ui, int& result) {
  constexpr int kUIEventLoginActionUrl = 67;
  constexpr int kUIEventNotifyActionUrl = 68;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return;
  if (!text.IsEmpty()) {
    store->WriteText(u"com.kelu.client.loginAction.url", text.c_str(), Hux::kPropSectionKeluChat, 0);
    if (ui) ui->OnPTAppEvent(kUIEventLoginActionUrl, 0);
    store->WriteText(u"com.kelu.client.notify.action.url", text.c_str(), Hux::kPropSectionKeluChat, 0);
    if (ui) ui->OnPTAppEvent(kUIEventNotifyActionUrl, 0);
  }
  Hux::CStringW ignore;
  if (store->ReadExistingText(u"com.kelu.client.ignore.url.action", ignore, Hux::kPropSectionKeluChat, 0)) {
    store->WriteText(u"com.kelu.client.ignore.url.action", u"", Hux::kPropSectionKeluChat, 0);
    result = ignore.CompareNoCase(u"1") == 0 ? 0 : 1;
    return;
  }
  result = 1;
}

void RunAppGroup(int id, const intptr_t* args) {
  switch (id) {
    case 7: {
      auto* record = Arg<const LaunchParameters>(args, 1);
      auto* text = Arg<const Hux::CStringW>(args, 2);
      auto* ui = Arg<IQVPTAppUISink>(args, 3);
      auto* result = Arg<int>(args, 4);
      if (Arg<CQVPTApp>(args, 0) && record && text && ui && result) RunLaunchUrlHook(*text, ui, *result);
      break;
    }
    case 12:
      if (auto* app = dynamic_cast<CQVPTAppVaz*>(Arg<CQVPTApp>(args, 0)); app && args[1])
        app->CheckSignedInUser(*Arg<const Hux::CStringW>(args, 1));
      break;
    case 2:
      if (auto* text = Arg<const Hux::CStringW>(args, 0)) LanguageText() = *text;
      break;
    case 11:
      if (auto* slot = Arg<std::unique_ptr<CQVPTWebServiceSink>>(args, 0)) slot->reset(new CQVPTWebServiceSinkExt());
      break;
    case 22:
      if (auto* result = Arg<int>(args, 0)) {
        const auto* text = Arg<const Hux::CStringW>(args, 1);
        *result = (text && *text == u"join") ? 1 : 0;
      }
      break;
    case 24: {
      const auto* text = Arg<const Hux::CStringW>(args, 0);
      auto* loginType = Arg<int>(args, 1);
      if (text && loginType) {
        if (*text == u"95")
          *loginType = 95;
        else if (*text == u"96")
          *loginType = 96;
      }
      break;
    }
    case 27:
      if (auto* result = Arg<int>(args, 0); result && Arg<CQVPTApp>(args, 1))
        *result = PartnerHasDeviceSerialNumber(Arg<CQVPTApp>(args, 1));
      break;
    default:
      // The remaining hooks leave their arguments as they are in this edition.
      break;
  }
}

void RunMeetingGroup(int id, const intptr_t* args) {
  if (id == 3) {
    // Once per installation the personal meeting id becomes the default.
    auto* mgr = Arg<CKLPTMeetingMgr>(args, 0);
    kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
    if (!mgr || !store || IsStoredFlagSet(store, u"flag.reset.tessaro_upgrade_0518")) return;
    mgr->SetAlwaysUsePMI(1);
    SetStoredFlag(store, u"flag.reset.tessaro_upgrade_0518");
  } else if (id == 20) {
    SubjectEmptyFlag() = static_cast<uint8_t>(args[0]);
  } else if (id == 21) {
    if (auto* byte = Arg<uint8_t>(args, 0)) {
      *byte = SubjectEmptyFlag();
      SubjectEmptyFlag() = 0;
    }
  }
  // The other meeting hooks are raised only by the customised edition.
}

void RunDataHelperGroup(int id, const intptr_t* args) {
  constexpr uint32_t kHdVideoUpgradeBit = 0x10000000u;
  if (id == 0) {
    auto* general = Arg<uint32_t>(args, 0);
    if (general && Arg<uint32_t>(args, 1) && PartnerHasDeviceSerialNumber(GetPTApp()) == 1)
      *general |= kHdVideoUpgradeBit;
    return;
  }
  // Hook 1: once per room device, the stored general settings gain the HD-video upgrade bit.
  auto* store = Arg<kelu_data::IKeluAppPropData>(args, 0);
  auto* general = Arg<uint32_t>(args, 1);
  if (!store || !general || PartnerHasDeviceSerialNumber(GetPTApp()) != 1) return;
  if (IsStoredFlagSet(store, u"flag.reset.kupgrade_for_hdvideo")) return;
  *general |= kHdVideoUpgradeBit;
  SetStoredFlag(store, u"flag.reset.kupgrade_for_hdvideo");
  const int32_t value = static_cast<int32_t>(*general);
  store->WriteInt32(u"com.kelu.pt.settings.general", &value, Hux::kPropSectionKeluChat, 0);
}

}  // namespace

void RunVazFeatureHookArgs(int hookId, int argCount, const intptr_t* args) {
  if (hookId < 0 || hookId >= kVazHookCount || !args) return;
  if (argCount != kHookArgCounts[hookId]) return;
  if (hookId == 0 || hookId == 1) {
    RunDataHelperGroup(hookId, args);
  } else if (hookId == 3 || (hookId >= 13 && hookId <= 21)) {
    RunMeetingGroup(hookId, args);
  } else if (hookId == 5 || hookId == 6) {
    RunSignInHelperHook(hookId, argCount, args);
  } else {
    RunAppGroup(hookId, args);
  }
}

const Hux::CStringW& VazLanguageText() { return LanguageText(); }

int IsAutoUpdateDisabled() {
  if (Hux::IQVXAppContext* context = Hux::GetAppContext()) {
    Hux::CStringW value;
    context->ReadString(u"conf.disable.autoupdate", value, u"CorvelChat");
    if (!value.IsEmpty() && value.CompareNoCase(u"true") == 0) return 1;
  }
  Hux::CStringW policy;
  if (platform::ReadRegistryString(platform::RegistryRoot::kLocalMachine, u"SOFTWARE\\Corvel\\MSI", u"DisableUpdate",
                                   policy, 127) &&
      policy == u"true") {
    return 1;
  }
  return 0;
}
