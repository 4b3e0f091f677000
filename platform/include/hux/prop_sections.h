#pragma once
// Section names of the application property store.

namespace Hux {

// The client's own settings and launch state.
inline constexpr char16_t kPropSectionKeluChat[] = u"KeluChat";

}  // namespace Hux
