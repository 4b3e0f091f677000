/*
 * Forwards to private members of the manager, so tests can place instances in its list and read
 * its counters without starting a meeting process.
 */
#pragma once
// Test access to the meeting-process manager's private list, for arranging cases.

#include <cstddef>
#include <memory>
#include <utility>

#include "hux/time.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"

class ConfInstanceMgrTestAccess {
 public:
  static CQVXConfInstance* Add(CQVXConfInstanceMgr& mgr, std::unique_ptr<CQVXConfInstance> instance) {
    // Ownership moves to the manager; the returned pointer is good only until the manager removes
    // the instance.
    return mgr.AddInstance(std::move(instance));
  }
  static size_t Count(const CQVXConfInstanceMgr& mgr) { return mgr.instances_.size(); }
  static int StartSettingPending(const CQVXConfInstanceMgr& mgr) { return mgr.startSettingPending_; }
  // Fills the waiting slot directly, as if a relaunch had already begun.
  static void SetPendingRecovery(CQVXConfInstanceMgr& mgr, CQVXConfInstance* i) { mgr.pendingRecovery_ = i; }
  static void SetPendingReconnect(CQVXConfInstanceMgr& mgr, CQVXConfInstance* i) { mgr.pendingReconnect_ = i; }
  static void CheckInstances(CQVXConfInstanceMgr& mgr, const Hux::Time& now) { mgr.CheckInstances(now); }
  static int RecoveryCount(const CQVXConfInstanceMgr& mgr) { return mgr.recoveryCount_; }
};
