#pragma once
// Whether the P2P tests may run: only when the firewall already allows the program. Without such a rule,
// after an earlier P2P failure, the installer is started (elevated) to add the exception, at most once in
// 240 hours.

#include <vector>

#include "hux/cstring.h"

// One rule of the system firewall as the checks read it.
struct FirewallRule {
  Hux::CStringW applicationName;
  int action = 0;  // 1 allow
  bool enabled = false;
};

// The system's firewall and elevation services. This system has no per-program firewall: its policy
// reports an enabled allow rule for the program and cannot start an elevated installer.
class IFirewallPolicy {
 public:
  virtual ~IFirewallPolicy() = default;
  // False when the firewall cannot be asked at all.
  virtual bool Open() = 0;
  // False when the rules cannot be read.
  virtual bool ReadRules(std::vector<FirewallRule>& rules) = 0;
  // Starts a program elevated and hidden; above 32 when it started.
  virtual int LaunchElevated(const Hux::CStringW& path, const Hux::CStringW& parameters) = 0;
  virtual int IsUserAdmin() = 0;
};

// Installs a policy (not owned); null restores the system's. Returns the previous one (null: the system's).
IFirewallPolicy* SetFirewallPolicy(IFirewallPolicy* policy);

class CKeluFirewallUtil {
 public:
  CKeluFirewallUtil();
  // 1 when an enabled allow rule names exactly this path.
  int IsAppAllowed(const Hux::CStringW& path);
  int usable() const { return usable_; }

 private:
  int usable_ = 1;
};

int GetFirewallUtil();
void DestroyFirewallUtil();
int IsAppAllowedByFirewall(const Hux::CStringW& path);
int CheckFirewallRule(const Hux::CStringW& path, int& failed);
int LaunchAddFirewallExceptionInstaller(const Hux::CStringW& installer, const Hux::CStringW& programFolder);
int IsUserAdmin();
// The program the firewall rule must name: the program folder + "Corvel.exe".
Hux::CStringW P2PProgramPath();
int ShouldRunP2PTests(int launchedToMeet);
