/*
 * Keeps the join tracking code as text in the app property store under one fixed key and section;
 * without a store, writes do nothing and reads return an empty string.
 */
#include "hux/join_tracking_code.h"

#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"

namespace Hux {
namespace {

constexpr char16_t kKey[] = u"com.kelu.client.join.trackingcode";

}  // namespace

void UpdateKeluJoinMeetingTrackingCode(const Hux::CStringW& code) {
  if (auto* store = GetKeluAppPropData()) store->WriteText(kKey, code.c_str(), Hux::kPropSectionKeluChat, 0);
}

Hux::CStringW GetKeluJoinMeetingTrackingCode() {
  Hux::CStringW code;
  if (auto* store = GetKeluAppPropData()) {
    if (!store->ReadText(kKey, code, Hux::kPropSectionKeluChat, 0)) code.Empty();
  }
  return code;
}

}  // namespace Hux
