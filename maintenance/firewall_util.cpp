/*
 * Decides whether the P2P tests may run and, when no rule allows the program, may start the
 * installer that adds one. ShouldRunP2PTests goes through CheckFirewallRule, which creates the
 * shared CKeluFirewallUtil, asks it and drops it again. The firewall and elevation calls go
 * through a replaceable policy held in an atomic pointer, while g_utilMutex guards the shared
 * object.
 */
#include "maintenance/firewall_util.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "hux/file.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/time.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/os_helpers.h"

namespace {

constexpr char16_t kTriedAndFailed[] = u"com.client.p2p.tried_and_failed";
constexpr char16_t kPromptTime[] = u"client.prev_fw_exception.prompttime";
// 864000 seconds.
constexpr int64_t kPromptGapSeconds = 240LL * 3600;
constexpr size_t kMaxParameters = 1023;

class SystemFirewallPolicy : public IFirewallPolicy {
 public:
  bool Open() override { return true; }
  bool ReadRules(std::vector<FirewallRule>& rules) override {
    // Built from the same P2PProgramPath that ShouldRunP2PTests asks about, so with this policy
    // the rule matches.
    rules.push_back({P2PProgramPath(), 1, true});
    return true;
  }
  // 0 is not above 32, so the launch counts as not started.
  int LaunchElevated(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int IsUserAdmin() override { return geteuid() == 0 ? 1 : 0; }
};

std::atomic<IFirewallPolicy*> g_policy{nullptr};

// The pointer is used without a lock after the load, so a replaced policy must outlive the calls
// still running in it.
IFirewallPolicy& Policy() {
  static SystemFirewallPolicy system;
  IFirewallPolicy* p = g_policy.load();
  return p ? *p : system;
}

std::mutex g_utilMutex;
std::unique_ptr<CKeluFirewallUtil> g_util;

Hux::CStringW ProgramFolder() { return Hux::CFileName::GetModuleFilePath(nullptr); }

Hux::CStringW InFolder(Hux::CStringW folder, const char16_t* name) {
  folder += Hux::kPathSep;
  folder += name;
  return folder;
}

}  // namespace

IFirewallPolicy* SetFirewallPolicy(IFirewallPolicy* policy) { return g_policy.exchange(policy); }

CKeluFirewallUtil::CKeluFirewallUtil() : usable_(Policy().Open() ? 1 : 0) {}

int CKeluFirewallUtil::IsAppAllowed(const Hux::CStringW& path) {
  if (!usable_) return 0;
  std::vector<FirewallRule> rules;
  if (!Policy().ReadRules(rules)) return 0;
  for (const FirewallRule& rule : rules)
    if (rule.applicationName == path && rule.action == 1 && rule.enabled) return 1;
  return 0;
}

int GetFirewallUtil() {
  std::lock_guard<std::mutex> lock(g_utilMutex);
  if (!g_util) g_util = std::make_unique<CKeluFirewallUtil>();
  return g_util->usable();
}

void DestroyFirewallUtil() {
  std::lock_guard<std::mutex> lock(g_utilMutex);
  g_util.reset();
}

int IsAppAllowedByFirewall(const Hux::CStringW& path) {
  std::lock_guard<std::mutex> lock(g_utilMutex);
  // The lock is free between GetFirewallUtil and this call, so another thread may have destroyed
  // the object meanwhile; that reads as not allowed.
  return g_util ? g_util->IsAppAllowed(path) : 0;
}

// Sets failed but does not clear it, so the caller starts it at 0. It reports only a firewall that
// could not be opened; unreadable rules just give 0.
int CheckFirewallRule(const Hux::CStringW& path, int& failed) {
  if (!GetFirewallUtil()) {
    // The unusable object stays, so later checks in this process fail the same way.
    failed = 1;
    return 0;
  }
  int allowed = IsAppAllowedByFirewall(path);
  // Dropped so that the next check opens the firewall afresh.
  DestroyFirewallUtil();
  return allowed;
}

int LaunchAddFirewallExceptionInstaller(const Hux::CStringW& installer, const Hux::CStringW& programFolder) {
  if (installer.IsEmpty()) return 0;
  // The fixed text takes 27 characters, so a program folder of 996 still fits the limit of 1023
  // and one of 997 does not.
  Hux::CStringW parameters = Hux::CStringW(u"/addfwexception --") + u"bin_home" + u"=" + programFolder;
  // A folder too long for the installer's parameter buffer is not cut short: nothing is started.
  if (static_cast<size_t>(parameters.GetLength()) > kMaxParameters) return 0;
  return Policy().LaunchElevated(installer, parameters) > 32 ? 1 : 0;
}

int IsUserAdmin() { return Policy().IsUserAdmin(); }

Hux::CStringW P2PProgramPath() { return InFolder(ProgramFolder(), u"Corvel.exe"); }

int ShouldRunP2PTests(int launchedToMeet) {
  if (IsBeforeVista()) return IsUserAdmin();
  int failed = 0;
  int allowed = CheckFirewallRule(P2PProgramPath(), failed);
  if (failed) return 0;
  if (allowed) return 1;
  // Comes after the rule test: a launch into a meeting still gets its tests when allowed, but does
  // not start the installer.
  if (launchedToMeet) return 0;
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (!props) return 0;
  int triedAndFailed = 0;
  if (!props->ReadFlag(kTriedAndFailed, triedAndFailed, Hux::kPropSectionKeluChat, 0) || !triedAndFailed) return 0;
  int64_t now = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
  Hux::CStringW text;
  int64_t last = 0;
  bool known = props->ReadText(kPromptTime, text, Hux::kPropSectionKeluChat, 0) && Hux::StringToInt64(text, &last);
  // A difference of 863999 seconds blocks, 864000 does not. A stored time in the future, as after
  // the clock was set back, gives a negative difference and does not block.
  if (known && now - last >= 0 && now - last < kPromptGapSeconds) return 0;
  Hux::CStringW folder = ProgramFolder();
  LaunchAddFirewallExceptionInstaller(InFolder(folder, u"Bexler.exe"), folder);
  // Time and flag are written whatever the launch returned, so a failed start is not repeated at
  // the next call; the flag must be set again first.
  props->WriteInt64(kPromptTime, &now, Hux::kPropSectionKeluChat, 0);
  int cleared = 0;
  props->WriteFlag(kTriedAndFailed, &cleared, Hux::kPropSectionKeluChat, 0);
  return 0;
}
