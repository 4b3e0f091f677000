/*
 * Keeps accounts in a list searched by login type and login key, with the current account held as
 * an index into that list and the pending one held apart from it. The overrides that return int go
 * through Log first, so a call made to fail is still recorded but returns before it touches the
 * accounts. Put and WriteAccount share Store, and removal has to repair the current index.
 */
#include "platform/testing/memory_account_store.h"

namespace hux_test {

std::vector<int> MemoryAccountStore::Places() const {
  std::vector<int> places;
  for (const Call& c : calls_) places.push_back(c.place);
  return places;
}

bool MemoryAccountStore::Log(int place, int32_t loginType, const Hux::CStringW& key, int flag) {
  calls_.push_back({place, loginType, key, flag});
  // The failure is one-shot and is used up by the first logged call, reads included. Put and
  // GetDefaultKey skip Log, so they neither appear in the log nor use it up.
  if (failNext_) {
    failNext_ = false;
    return false;
  }
  return true;
}

int MemoryAccountStore::Find(int32_t loginType, const Hux::CStringW& key) const {
  for (size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].loginType == loginType && accounts_[i].LoginKey() == key) return static_cast<int>(i);
  }
  return -1;
}

void MemoryAccountStore::Store(const UserAccountInfo& info, int flag) {
  int index = Find(info.loginType, info.LoginKey());
  // A current write whose key has changed still replaces the current record if login type and user
  // id agree. With the current record at index 0, user id u1 and key a, writing u1 under key b
  // finds no match, takes index 0 and leaves the list the same length. Empty ids are excluded
  // because two of them would compare equal.
  if (index < 0 && flag == 1 && current_) {
    const UserAccountInfo& cur = accounts_[*current_];
    if (cur.loginType == info.loginType && !cur.userId.IsEmpty() && cur.userId == info.userId) {
      index = static_cast<int>(*current_);
    }
  }
  if (index < 0) {
    accounts_.push_back(info);
    index = static_cast<int>(accounts_.size() - 1);
  } else {
    accounts_[static_cast<size_t>(index)] = info;
  }
  // Any other flag leaves the current index and the pending record alone, even when the record
  // just replaced is the current one.
  if (flag == 1) {
    current_ = static_cast<size_t>(index);
    pending_.reset();
  }
}

void MemoryAccountStore::Put(const UserAccountInfo& info, bool current) { Store(info, current ? 1 : 0); }

int MemoryAccountStore::CreateAccount(int32_t loginType, const Hux::CStringW& key, UserAccountInfo& info) {
  if (!Log(1, loginType, key)) return 0;
  info = UserAccountInfo();
  info.loginType = loginType;
  info.keyText = key;
  // Only the pending slot is filled; the account list does not change here.
  pending_ = info;
  return 1;
}

int MemoryAccountStore::ListAccounts(int32_t loginType, std::vector<UserAccountInfo>& accounts) {
  if (!Log(2, loginType, Hux::CStringW())) return 0;
  accounts.clear();
  for (const UserAccountInfo& a : accounts_) {
    if (a.loginType == loginType) accounts.push_back(a);
  }
  return 1;
}

int MemoryAccountStore::RemoveAccount(int32_t loginType, const Hux::CStringW& key) {
  if (!Log(4, loginType, key)) return 0;
  int removed = 0;
  // Walks downwards so that an erase shifts only entries already visited. The test comes before
  // the decrement, so the unsigned index never wraps inside the body.
  for (size_t i = accounts_.size(); i-- > 0;) {
    if (accounts_[i].loginType != loginType || accounts_[i].LoginKey() != key) continue;
    accounts_.erase(accounts_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing below the current index moves that record down by one: with current 2, erasing 0
    // leaves current 1.
    if (current_ && *current_ == i) {
      current_.reset();
    } else if (current_ && *current_ > i) {
      --*current_;
    }
    ++removed;
  }
  return removed > 0 ? 1 : 0;
}

int MemoryAccountStore::WriteAccount(const UserAccountInfo& info, int flag) {
  if (!Log(5, info.loginType, info.LoginKey(), flag)) return 0;
  Store(info, flag);
  return 1;
}

int MemoryAccountStore::SetDefaultKey(int32_t loginType, const Hux::CStringW& key) {
  if (!Log(6, loginType, key)) return 0;
  if (key.IsEmpty()) {
    defaults_.erase(loginType);
  } else {
    defaults_[loginType] = key;
  }
  return 1;
}

int MemoryAccountStore::ReadCurrentAccount(UserAccountInfo& info) {
  // Log runs first, so the read is recorded even when there is no current account; info then stays
  // as it was.
  if (!Log(7, 0, Hux::CStringW()) || !current_) return 0;
  info = accounts_[*current_];
  return 1;
}

int MemoryAccountStore::ReadPendingAccount(UserAccountInfo& info) {
  if (!Log(9, 0, Hux::CStringW()) || !pending_) return 0;
  info = *pending_;
  return 1;
}

Hux::CStringW MemoryAccountStore::GetDefaultKey(int32_t loginType) {
  auto it = defaults_.find(loginType);
  return it == defaults_.end() ? Hux::CStringW() : it->second;
}

}  // namespace hux_test
