#include "signin/vaz_feature_hook.h"

#include <memory>

#include "app/pt_app.h"
#include "hux/app_context.h"
#include "hux/prop_sections.h"
#include "hux/registry.h"
#include "kelu_data/app_prop_data.h"
#include "signin/pt_app_vaz.h"
#include "signin/web_service_sink_ext.h"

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

int PartnerHasDeviceSerialNumber() {
  // The data helper asks while the application object is still being built: until the partner part exists
  // there is no device to ask.
  auto* app = dynamic_cast<CQVPTAppVaz*>(GetPTApp());
  return app ? app->HasDeviceSerialNumber() : 0;
}

template <typename T>
T* Arg(const intptr_t* args, int i) {
  return reinterpret_cast<T*>(args[i]);
}

void RunAppGroup(int id, const intptr_t* args) {
  switch (id) {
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
        if (*text == u"95") *loginType = 95;
        else if (*text == u"96") *loginType = 96;
      }
      break;
    }
    case 27:
      if (auto* result = Arg<int>(args, 0)) *result = PartnerHasDeviceSerialNumber();
      break;
    default:
      // The remaining hooks leave their arguments as they are in this edition.
      break;
  }
}

void RunMeetingGroup(int id, const intptr_t* args) {
  if (id == 20) {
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
    if (auto* general = Arg<uint32_t>(args, 0); general && PartnerHasDeviceSerialNumber() == 1)
      *general |= kHdVideoUpgradeBit;
    return;
  }
  // Hook 1: once per room device, the stored general settings gain the HD-video upgrade bit.
  auto* store = Arg<kelu_data::IKeluAppPropData>(args, 0);
  auto* general = Arg<uint32_t>(args, 1);
  if (!store || !general || PartnerHasDeviceSerialNumber() != 1) return;
  int flag = 0;
  if (store->ReadFlag(u"flag.reset.kupgrade_for_hdvideo", flag, Hux::kPropSectionKeluChat, 0) && flag != 0) return;
  *general |= kHdVideoUpgradeBit;
  const int32_t done = 1;
  store->WriteInt32(u"flag.reset.kupgrade_for_hdvideo", &done, Hux::kPropSectionKeluChat, 0);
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
    // Sign-in group: its raising points are inactive in this edition.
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
