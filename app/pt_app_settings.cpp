// Applies the installer's and administrator's machine-wide choices to the user's settings at start.

#include "app/pt_app.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/prop_sections.h"
#include "meetings/conf_instance_mgr.h"
#include "hux/main_db.h"
#include "hux/number.h"
#include "hux/registry.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"

namespace {

constexpr char16_t kKeyLastLoginTime[] = u"com.kelu.client.lastLoginTime";
// The extra settings word is written under this key at the end of LoadSettings, and only when it
// changed.
constexpr char16_t kKeyGeneralEx[] = u"com.kelu.pt.settings.general.ex";

// 0x1000000 is 1 << 24 and 0x10000000 is 1 << 28.
constexpr uint32_t kExBit24 = 0x1000000;
constexpr uint32_t kExBit28 = 0x10000000;

// Used with IsOff to tell three states apart: a missing value or other text such as "yes" is
// neither on nor off, so the user's setting stays as it is.
bool IsOn(const Hux::CStringW& v) { return v == u"1" || v == u"true"; }
bool IsOff(const Hux::CStringW& v) { return v == u"0" || v == u"false"; }

// The installer's option word; text that is not a positive decimal number gives 0.
int64_t ReadInstallOption() {
  Hux::CStringW text = Hux::GetUserConfigFromRegistry(u"kInstallOption");
  // The second name is read only when the first is empty. Text such as "abc" under the first name
  // gives 0 without a look at the second.
  if (text.IsEmpty()) text = Hux::GetUserConfigFromRegistry(u"kCmdParam_InstallOption");
  int64_t value = 0;
  if (!Hux::StringToInt64(text, &value) || value <= 0) return 0;
  return value;
}

}  // namespace

// Returns 0 on every path, so the result says nothing about whether settings were applied.
int CQVPTApp::LoadSettings() {
  CQVPTDataHelper* helper = dataHelper_.get();
  if (!helper) return 0;
  // Lives until the function returns, so the property writes below fall within its scope.
  Hux::CKeluMainDBTransactionBlock block(nullptr);
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();

  const int64_t install = ReadInstallOption();
  // Each bit can only switch a choice on; a clear bit leaves the user's setting alone. For
  // example, 0x45 is 0x40 + 0x04 + 0x01 and calls the setters for general bits 28, 10 and 25.
  if (install & 0x01) helper->SetGeneralBit25(1);
  if (install & 0x02) helper->SetGeneralBit19(1);
  if (install & 0x04) helper->SetGeneralBit10(1, 0);
  if (install & 0x10) helper->SetGeneralBit8Inverted(1, 0);
  if (install & 0x20) helper->SetGeneralBit12(1, 0);
  if (install & 0x40) helper->SetGeneralBit28(1, 0);
  // Applies only while no login type is chosen, so an existing choice is never replaced by SSO.
  if ((install & 0x08) && GetLoginType() == kSnsNone) {
    if (props) {
      const int64_t now = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
      props->WriteInt64(kKeyLastLoginTime, &now, Hux::kPropSectionKeluChat, 0);
    }
    SetLoginType(kSnsSSO);
  }

  // The old word is kept so that the end of the function can tell whether anything changed.
  const uint32_t oldEx = helper->GetGeneralSettingsEx();
  uint32_t ex = oldEx;
  if (install & 0x80) ex |= kExBit24;

  LoginDomainFilter* filter = helper->GetLoginPolicy();
  if (IsOn(Hux::GetUserConfigFromRegistry(u"nogoogle"))) filter->SetGoogleDisabled(1);
  if (IsOn(Hux::GetUserConfigFromRegistry(u"nofacebook"))) filter->SetFacebookDisabled(1);
  const Hux::CStringW min2tray = Hux::GetUserConfigFromRegistry(u"min2tray");
  if (IsOn(min2tray)) helper->SetGeneralBit7(1, 0);
  if (IsOff(min2tray)) helper->SetGeneralBit7(0, 0);
  const Hux::CStringW noAero = Hux::GetUserConfigFromRegistry(u"noaeroonwin7");
  if (IsOn(noAero)) helper->SetGeneralBit15Inverted(1, 0);
  if (IsOff(noAero)) helper->SetGeneralBit15Inverted(0, 0);
  const Hux::CStringW hideNoVideo = Hux::GetUserConfigFromRegistry(u"hidenovideouser");
  if (IsOn(hideNoVideo)) helper->SetGeneralBit22(1, 0);
  if (IsOff(hideNoVideo)) helper->SetGeneralBit22(0, 0);
  const Hux::CStringW domains = Hux::GetUserConfigFromRegistry(u"login_domain");
  // A domain list switches Google and Facebook off as well, whatever nogoogle and nofacebook say.
  if (!domains.IsEmpty()) {
    filter->SetDomains(domains);
    filter->SetGoogleDisabled(1);
    filter->SetFacebookDisabled(1);
  }
  const Hux::CStringW fullScreen = Hux::GetUserConfigFromRegistry(u"fullscreenwhenjoin");
  // Unlike the values tested with IsOn and IsOff, only "1" and "0" count here; "true" changes
  // nothing.
  if (fullScreen == u"1") helper->SetGeneralBit11(1, 0);
  if (fullScreen == u"0") helper->SetGeneralBit11(0, 0);
  // Inverse sense: "1" hides the toolbar by clearing the bit.
  const Hux::CStringW autoHide = Hux::GetUserConfigFromRegistry(u"autohidetoolbar");
  // Starting from 0x11000000, "1" leaves 0x01000000: only bit 28 is cleared, and bit 24 from the
  // install option survives.
  if (autoHide == u"1") ex &= ~kExBit28;
  if (autoHide == u"0") ex |= kExBit28;

  // Comes after all the general-bit setters above, so that the word saved includes their changes.
  helper->SaveGeneralSettings(helper->GetGeneralSettings(), 1);

  // An unchanged word is neither set nor written. When it did change but there is no property
  // store, only the helper receives it.
  if (ex != oldEx) {
    helper->SetGeneralSettingsEx(ex);
    if (props) {
      const int32_t value = static_cast<int32_t>(ex);
      props->WriteInt32(kKeyGeneralEx, &value, Hux::kPropSectionKeluChat, 0);
    }
  }

  // Only an "on" value acts; an "off" value does not lift the restriction. confInstanceMgr_ must
  // exist by then.
  if (IsOn(Hux::GetUserConfigFromRegistry(u"disablescreenshare"))) confInstanceMgr_->SetScreenShareDisabled(1);
  return 0;
}
