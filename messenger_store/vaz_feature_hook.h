#pragma once
// The partner edition's numbered hooks: fixed points where the edition changes standard behaviour.
// Arguments are pointers or small integers passed as pointer-sized values.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "hux/cstring.h"

// Edition switches: constants of this build.
constexpr bool IsVazEdition() { return true; }
constexpr bool IsVazCustomized() { return false; }
constexpr bool IsVazExtended() { return true; }
constexpr bool HasPartnerCommandLineHook() { return IsVazCustomized(); }

constexpr int kVazHookCount = 28;

// Runs hook `hookId` when `argCount` matches its table; any other call does nothing.
void RunVazFeatureHookArgs(int hookId, int argCount, const intptr_t* args);

// A call made with every hook run, before the hook acts, so a test sees the values the hooks are handed;
// none unless a test installs one.
using VazHookObserver = std::function<void(int hookId, int argCount, const intptr_t* args)>;
void SetVazHookObserver(VazHookObserver observer);

namespace vaz_detail {
template <typename T>
intptr_t ToHookArg(T* p) {
  return reinterpret_cast<intptr_t>(p);
}
template <typename T>
intptr_t ToHookArg(T v) {
  return static_cast<intptr_t>(v);
}
}  // namespace vaz_detail

template <typename... Args>
void RunVazFeatureHook(int hookId, Args... args) {
  std::array<intptr_t, sizeof...(Args) + 1> packed{vaz_detail::ToHookArg(args)..., 0};
  RunVazFeatureHookArgs(hookId, static_cast<int>(sizeof...(Args)), packed.data());
}

// What the customised edition keeps with a meeting-text request it answers itself (hooks 18 and 19).
using VazMeetingRequestValues = std::pair<int32_t, int32_t>;

// Shared state of the hooks.
const Hux::CStringW& VazLanguageText();

// 1 when automatic updates are switched off for this installation.
int IsAutoUpdateDisabled();
