/*
 * Keeps a running mark in the app property store, set at start and cleared at orderly exit, so the
 * next start can tell whether the last exit was orderly.
 */
#include "hux/video_process_state.h"

#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"

namespace Hux {
namespace {

constexpr char16_t kKey[] = u"video.process.running";

void WriteRunning(int running) {
  if (auto* store = GetKeluAppPropData()) {
    int32_t value = running;
    store->WriteInt32(kKey, &value, Hux::kPropSectionKeluChat, 0);
  }
}

}  // namespace

void KeluVideoProcess_NormalStart() { WriteRunning(1); }

void KeluVideoProcess_ExitCorrectly() { WriteRunning(0); }

int KeluVideoProcess_LastExitWasCorrect() {
  auto* store = GetKeluAppPropData();
  // Without a store or a saved mark the answer is 1; only a stored "1" gives 0.
  if (!store) return 1;
  Hux::CStringW text;
  if (!store->ReadExistingText(kKey, text, Hux::kPropSectionKeluChat, 0)) return 1;
  return text == u"1" ? 0 : 1;
}

}  // namespace Hux
