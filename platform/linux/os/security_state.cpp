/*
 * Stores an on/off flag under one key in the app property store and reads it back as 0 or 1; a
 * missing store or a failed read counts as off.
 */
#include "hux/security_state.h"

#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"

namespace Hux {
namespace {

constexpr char16_t kKey[] = u"com.kelu.client.data.security";

}  // namespace

void BAASecurity_Update(int enabled) {
  if (auto* store = GetKeluAppPropData()) {
    const int value = enabled ? 1 : 0;
    store->WriteFlag(kKey, &value, Hux::kPropSectionKeluChat, 0);
  }
}

int BAASecurity_IsEnabled() {
  auto* store = GetKeluAppPropData();
  int value = 0;
  if (!store || !store->ReadFlag(kKey, value, Hux::kPropSectionKeluChat, 0)) return 0;
  return value ? 1 : 0;
}

}  // namespace Hux
