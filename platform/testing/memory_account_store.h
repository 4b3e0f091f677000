#pragma once
// Account store for tests: the real store's rules over a list in memory, with a log of every call
// and a switch that makes the next call fail.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/account_store.h"

namespace hux_test {

class MemoryAccountStore : public kelu_data::IKeluAccountManager {
 public:
  struct Call {
    int place = 0;  // 1, 2, 4, 5, 6, 7, 9
    int32_t loginType = 0;
    Hux::CStringW key;  // the key passed, or the written record's login key
    int flag = 0;       // the write flag
  };

  MemoryAccountStore() = default;
  ~MemoryAccountStore() override = default;

  // The next call answers 0 and changes nothing.
  void FailNext() { failNext_ = true; }
  const std::vector<Call>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Places of the logged calls, in order.
  std::vector<int> Places() const;

  // Arranging and checking, not logged: stores the record (as current when asked).
  void Put(const UserAccountInfo& info, bool current);
  const std::vector<UserAccountInfo>& accounts() const { return accounts_; }
  bool HasCurrent() const { return current_.has_value(); }

  int CreateAccount(int32_t loginType, const Hux::CStringW& key, UserAccountInfo& info) override;
  int ListAccounts(int32_t loginType, std::vector<UserAccountInfo>& accounts) override;
  int RemoveAccount(int32_t loginType, const Hux::CStringW& key) override;
  int WriteAccount(const UserAccountInfo& info, int flag) override;
  int SetDefaultKey(int32_t loginType, const Hux::CStringW& key) override;
  int ReadCurrentAccount(UserAccountInfo& info) override;
  int ReadPendingAccount(UserAccountInfo& info) override;
  Hux::CStringW GetDefaultKey(int32_t loginType) override;

 private:
  bool Log(int place, int32_t loginType, const Hux::CStringW& key, int flag = 0);
  int Find(int32_t loginType, const Hux::CStringW& key) const;
  void Store(const UserAccountInfo& info, int flag);

  std::vector<UserAccountInfo> accounts_;
  std::optional<size_t> current_;
  std::optional<UserAccountInfo> pending_;
  std::map<int32_t, Hux::CStringW> defaults_;
  std::vector<Call> calls_;
  bool failNext_ = false;
};

}  // namespace hux_test
