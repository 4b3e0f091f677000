#include "messenger_store/vaz_feature_hook.h"

#include <map>
#include <memory>

#include "hux/app_context.h"
#include "hux/prop_sections.h"
#include "hux/registry.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance.h"
#include "meetings/ipc_listener.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_records.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/partner_app_services.h"
#include "signin/partner_settings.h"
#include "signin/partner_sso_login_url.h"
#include "signin/signin_app_services.h"
#include "signin/user_profile.h"
#include "signin/web_service_sink_ext.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Argument count each hook expects; a call with another count is ignored.
constexpr int kHookArgCounts[kVazHookCount] = {2, 2, 1, 1, 1, 1, 2, 5, 2, 2, 1, 1, 2, 2,
                                               2, 2, 3, 1, 3, 4, 1, 1, 2, 3, 2, 2, 1, 2};

VazHookObserver& HookObserver() {
  static VazHookObserver observer;
  return observer;
}

Hux::CStringW& LanguageText() {
  static Hux::CStringW text;
  return text;
}

uint8_t& SubjectEmptyFlag() {
  static uint8_t flag = 0;
  return flag;
}

// The customised edition's meeting-text requests, by meeting manager and request id.
struct VazMeetingRecord {
  int value = 0;
  std::map<Hux::CStringW, VazMeetingRequestValues> requests;
};
std::map<const CKLPTMeetingMgr*, VazMeetingRecord>& MeetingRegistry() {
  static std::map<const CKLPTMeetingMgr*, VazMeetingRecord> registry;
  return registry;
}

// The item's partner text (meeting-item place 122), or its place-18 text when that is empty.
Hux::CStringW PartnerItemText(const MeetingItem& item) {
  Hux::CStringW text = item.GetText122();
  return text.IsEmpty() ? item.GetText18() : text;
}

// Hook 25's task: the click-once URL handled as a command line at the next idle tick.
class HandleClickOnceUrl : public ITaskBase {
 public:
  HandleClickOnceUrl(IPartnerAppServices* app, Hux::CStringW url) : app_(app), url_(std::move(url)) {}
  void Run() override { app_->HandleCommandLine(url_.c_str()); }

 private:
  IPartnerAppServices* app_;
  Hux::CStringW url_;
};

// The partner application answers; before it exists (the data helper is made while the application is
// still being built) the process's device serial number does.
int PartnerHasDeviceSerialNumber(IPartnerAppServices* vaz) {
  if (vaz) return vaz->HasDeviceSerialNumber();
  return CachedDeviceSerialNumber().IsEmpty() ? 0 : 1;
}

// An argument naming the application carries the application class's own address: only the application turns
// it into its services (SigninAppServicesOf, PartnerAppServicesOf); here it is otherwise only tested for null.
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

// Hook 26: a starting meeting process learns the partner's contact id, whether this is a room device and
// whether the asynchronous server features are off.
void RunConfStartHook(CQVXConfInstance& instance) {
  IPartnerAppServices* app = GetPartnerAppServices();
  CQVXPTIPCListener* listener = instance.GetListener();
  if (!app || !listener || app->SigninServices().HasUsableAccount() != 1) return;
  Hux::CStringW contactId;
  app->GetContactID(contactId);
  if (!contactId.IsEmpty()) listener->SendKeyValue(u"com.kelu.client.corvel.contactid", contactId);
  listener->SendKeyValue(u"com.kelu.client.corvel.deviceid", app->HasDeviceSerialNumber() == 1 ? u"true" : u"false");
  listener->SendKeyValue(u"com.kelu.client.corvel.AsyncServerFeatureDisable",
                         app->IsAppInstanceText3Empty() == 1 ? u"true" : u"false");
}

void RunAppGroup(int id, const intptr_t* args) {
  switch (id) {
    case 7: {
      auto* record = Arg<const LaunchParameters>(args, 1);
      auto* text = Arg<const Hux::CStringW>(args, 2);
      auto* ui = Arg<IQVPTAppUISink>(args, 3);
      auto* result = Arg<int>(args, 4);
      if (args[0] && record && text && ui && result) RunLaunchUrlHook(*text, ui, *result);
      break;
    }
    case 12:
      // The second argument is the user id's text by value: a null value is the empty id.
      if (IPartnerAppServices* app = PartnerAppServicesOf(args[0]))
        app->CheckSignedInUser(Hux::CStringW(Arg<const char16_t>(args, 1)));
      break;
    case 2:
      if (auto* text = Arg<const Hux::CStringW>(args, 0)) LanguageText() = *text;
      break;
    case 9:
      // The second argument is a value: 0 is as valid as 1.
      if (ISigninAppServices* app = SigninAppServicesOf(args[0])) app->ArmTokenRefresh(static_cast<int>(args[1]));
      break;
    case 25: {
      IPartnerAppServices* app = PartnerAppServicesOf(args[0]);
      const auto* url = Arg<const Hux::CStringW>(args, 1);
      if (app && url && !url->IsEmpty()) app->AddIdleTask(std::make_unique<HandleClickOnceUrl>(app, *url));
      break;
    }
    case 11:
      if (auto* slot = Arg<std::unique_ptr<CQVPTWebServiceSink>>(args, 0)) slot->reset(new CQVPTWebServiceSinkExt());
      break;
    case 4:
      // The customised edition has no billing page.
      if (auto* text = Arg<Hux::CStringW>(args, 0)) text->Empty();
      break;
    case 22: {
      auto* result = Arg<int>(args, 0);
      const auto* text = Arg<const Hux::CStringW>(args, 1);
      if (result && text) *result = *text == u"join" ? 1 : 0;
      break;
    }
    case 23:
      // The customised edition runs no pending launch action.
      if (auto* result = Arg<void*>(args, 2); result && args[0] && Arg<const Hux::CStringW>(args, 1)) *result = nullptr;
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
    case 26:
      if (auto* instance = Arg<CQVXConfInstance>(args, 0)) RunConfStartHook(*instance);
      break;
    case 27:
      if (auto* result = Arg<int>(args, 0); result && args[1])
        *result = PartnerHasDeviceSerialNumber(PartnerAppServicesOf(args[1]));
      break;
    default:
      // The remaining hooks leave their arguments as they are in this edition.
      break;
  }
}

// Hook 16: the reply comes from the invitation the item carries when it parses, else from the item.
void RunInvitationReplyHook(MeetingItem* item, CKLPTMeetingMgr* mgr, Hux::CStringW* reply) {
  if (!item || !mgr || !reply) return;
  const Hux::CStringW text = item->GetText122();
  if (!text.IsEmpty()) {
    if (MeetingItem* parsed = mgr->ParseMeetingFromString(text)) {
      parsed->LoadFromText(text);
      mgr->AppendMeetingReply(parsed, *reply);
      mgr->FreeMeetingItem(parsed);
      return;
    }
  }
  mgr->AppendMeetingReply(item, *reply);
}

// Hook 19: a meeting-text result of a request recorded by hook 18 goes to the UI with its values, once.
void RunMeetingUrlResultHook(const intptr_t* args) {
  auto* mgr = Arg<const CKLPTMeetingMgr>(args, 0);
  auto* requestId = Arg<const Hux::CStringW>(args, 1);
  auto* result = Arg<const Hux::CStringW>(args, 2);
  auto* handled = Arg<uint8_t>(args, 3);
  if (!mgr || !requestId || !result || !handled) return;
  auto entry = MeetingRegistry().find(mgr);
  if (entry == MeetingRegistry().end()) return;
  auto request = entry->second.requests.find(*requestId);
  if (request == entry->second.requests.end()) return;
  *handled = 1;
  const VazMeetingRequestValues values = request->second;
  entry->second.requests.erase(request);
  ISigninAppServices* app = GetSigninAppServices();
  if (IQVPTAppUISink* ui = app ? app->GetUISink() : nullptr)
    ui->OnMeetingLinkText(values.first, values.second, result->c_str(), 0);
}

void RunMeetingGroup(int id, const intptr_t* args) {
  if (id == 3) {
    // Once per installation the personal meeting id becomes the default.
    auto* mgr = Arg<CKLPTMeetingMgr>(args, 0);
    kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
    if (!mgr || !store || IsStoredFlagSet(store, u"flag.reset.tessaro_upgrade_0518")) return;
    mgr->SetAlwaysUsePMI(1);
    SetStoredFlag(store, u"flag.reset.tessaro_upgrade_0518");
  } else if (id == 13) {
    auto* item = Arg<MeetingItem>(args, 0);
    auto* text = Arg<Hux::CStringW>(args, 1);
    if (item && text) *text += PartnerItemText(*item);
  } else if (id == 14) {
    auto* item = Arg<MeetingItem>(args, 0);
    auto* mgr = Arg<CKLPTMeetingMgr>(args, 1);
    if (!item || !mgr) return;
    int64_t number = item->GetMeetingNumber21();
    if (number == 0) number = item->GetMeetingNumber();
    if (MeetingItem* found = mgr->FindMeetingByNumber(number)) item->LoadFromText(found->GetText18());
  } else if (id == 15) {
    auto* item = Arg<MeetingItem>(args, 0);
    auto* text = Arg<Hux::CStringW>(args, 1);
    if (item && text) *text = PartnerItemText(*item);
  } else if (id == 16) {
    RunInvitationReplyHook(Arg<MeetingItem>(args, 0), Arg<CKLPTMeetingMgr>(args, 1), Arg<Hux::CStringW>(args, 2));
  } else if (id == 17) {
    if (auto* mgr = Arg<const CKLPTMeetingMgr>(args, 0)) MeetingRegistry().try_emplace(mgr);
  } else if (id == 18) {
    auto* mgr = Arg<const CKLPTMeetingMgr>(args, 0);
    auto* requestId = Arg<const Hux::CStringW>(args, 1);
    auto* values = Arg<const VazMeetingRequestValues>(args, 2);
    if (!mgr || !requestId || !values) return;
    auto it = MeetingRegistry().find(mgr);
    if (it != MeetingRegistry().end()) it->second.requests[*requestId] = *values;
  } else if (id == 19) {
    RunMeetingUrlResultHook(args);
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
    if (general && Arg<uint32_t>(args, 1) && PartnerHasDeviceSerialNumber(GetPartnerAppServices()) == 1)
      *general |= kHdVideoUpgradeBit;
    return;
  }
  // Hook 1: once per room device, the stored general settings gain the HD-video upgrade bit.
  auto* store = Arg<kelu_data::IKeluAppPropData>(args, 0);
  auto* general = Arg<uint32_t>(args, 1);
  if (!store || !general || PartnerHasDeviceSerialNumber(GetPartnerAppServices()) != 1) return;
  if (IsStoredFlagSet(store, u"flag.reset.kupgrade_for_hdvideo")) return;
  *general |= kHdVideoUpgradeBit;
  SetStoredFlag(store, u"flag.reset.kupgrade_for_hdvideo");
  const int32_t value = static_cast<int32_t>(*general);
  store->WriteInt32(u"com.kelu.pt.settings.general", &value, Hux::kPropSectionKeluChat, 0);
}

}  // namespace

void SetVazHookObserver(VazHookObserver observer) { HookObserver() = std::move(observer); }

void RunVazFeatureHookArgs(int hookId, int argCount, const intptr_t* args) {
  if (HookObserver()) HookObserver()(hookId, argCount, args);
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
