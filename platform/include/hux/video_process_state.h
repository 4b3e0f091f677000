#pragma once
// Whether the client's last run ended cleanly, kept in the property store for crash detection.

#include "hux/export.h"

namespace Hux {

// Marks the start of a run; the mark stays until the run ends correctly.
HUX_API void KeluVideoProcess_NormalStart();
// Marks the run as having ended (or started) correctly.
HUX_API void KeluVideoProcess_ExitCorrectly();
// 1 when the last run was marked as ended correctly (or no run was recorded).
HUX_API int KeluVideoProcess_LastExitWasCorrect();

}  // namespace Hux
