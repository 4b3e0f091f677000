/*
 * Keeps the list of places a server file was shared to and owns the actions in it through raw
 * pointers. The operations that add, replace, remove or clear actions also raise one counter
 * common to all share infos, which holders compare with an earlier value to notice changes. Copies
 * are deep, so an info and its clone never delete the same action.
 */
#include "messenger_files/file_share_info.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace ns_kelu_messager {

IKeluShareAction* CKeluFileShareAction::Clone() const {
  auto* copy = new (std::nothrow) CKeluFileShareAction();
  if (!copy) return nullptr;
  copy->third_text_ = third_text_;
  copy->row_id_ = row_id_;
  copy->session_id_ = session_id_;
  copy->share_time_ = share_time_;
  copy->web_file_id_ = web_file_id_;
  return copy;
}

bool CKeluFileShareAction::IsSame(const CKeluFileShareAction& other) const {
  return share_time_ == other.share_time_ && session_id_ == other.session_id_ && web_file_id_ == other.web_file_id_ &&
         third_text_ == other.third_text_;
}

namespace {
uint64_t g_shareInfoChanges = 0;  // main thread only
}  // namespace

uint64_t CKeluFileShareInfo::ChangeCount() { return g_shareInfoChanges; }

CKeluFileShareInfo::~CKeluFileShareInfo() { ClearOwnedActions(); }

IKeluFileShareInfo* CKeluFileShareInfo::Clone() const {
  auto* copy = new (std::nothrow) CKeluFileShareInfo();
  if (!copy) return nullptr;
  copy->web_file_id_ = web_file_id_;
  for (const IKeluShareAction* action : actions_) {
    // Null actions and failed clones are left out, so the copy can hold fewer actions than the
    // source.
    if (IKeluShareAction* cloned = action ? action->Clone() : nullptr) copy->actions_.push_back(cloned);
  }
  return copy;
}

IKeluShareAction* CKeluFileShareInfo::GetActionAt(uint64_t index) const {
  if (index >= actions_.size()) return nullptr;
  auto it = actions_.begin();
  std::advance(it, static_cast<ptrdiff_t>(index));
  return *it;
}

void CKeluFileShareInfo::ReplaceActions(const ActionList& actions) {
  // Taking our own list again must not delete what we keep.
  if (&actions == &actions_) return;
  // The old actions are deleted before the new list is taken, so the given list must not contain
  // an action already held here. The counter may rise by two in one call; compare it for change,
  // not for a number of edits.
  ClearActions();
  actions_ = actions;
  ++g_shareInfoChanges;
}

void CKeluFileShareInfo::AddAction(IKeluShareAction* action) {
  // An action held twice would be deleted twice.
  if (!action || std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
  actions_.push_back(action);
  ++g_shareInfoChanges;
}

int CKeluFileShareInfo::RemoveAction(IKeluShareAction* action) {
  if (!action) return 0;
  bool found = false;
  // The assignment inside the condition records a match while every equal entry is unlinked. The
  // action is then deleted once, however often it was listed; an unknown pointer is not deleted.
  actions_.remove_if([&](IKeluShareAction* a) { return a == action && (found = true); });
  if (found) {
    delete action;
    ++g_shareInfoChanges;
  }
  return 1;
}

void CKeluFileShareInfo::ClearActions() {
  // Clearing an empty list is not counted, so holders are not made to look again for nothing.
  if (!actions_.empty()) ++g_shareInfoChanges;
  ClearOwnedActions();
}

// Leaves the counter alone, which lets the destructor share this code without reporting a change.
void CKeluFileShareInfo::ClearOwnedActions() {
  for (IKeluShareAction* action : actions_) delete action;
  actions_.clear();
}

IKeluShareAction* CKeluFileShareInfo::GetEarliestAction() {
  if (actions_.empty()) return nullptr;
  actions_.sort([](const IKeluShareAction* a, const IKeluShareAction* b) {
    // Null entries sort behind all others, so the front is null only when the list holds nothing
    // else. Actions with equal times keep their order, but positions used with GetActionAt may
    // shift.
    if (!a || !b) return a && !b;
    return a->GetShareTime() < b->GetShareTime();
  });
  return actions_.front();
}

bool CKeluFileShareInfo::IsSame(const CKeluFileShareInfo& other) const {
  if (web_file_id_ != other.web_file_id_ || actions_.size() != other.actions_.size()) return false;
  for (const IKeluShareAction* mine : actions_) {
    const auto* a = dynamic_cast<const CKeluFileShareAction*>(mine);
    // The cast also gives null for a null entry, so such an entry makes the infos differ as well.
    if (!a) return false;
    bool matched = false;
    for (const IKeluShareAction* theirs : other.actions_) {
      const auto* b = dynamic_cast<const CKeluFileShareAction*>(theirs);
      if (!b) return false;
      if (a->IsSame(*b)) {
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace ns_kelu_messager
