#pragma once
// A short list of zone-controller addresses to ping; the first goes into every meeting's launch parameters.
// The P2P helper's thread reads and trims the list through IKeluPingListProvider, so the list, the pending
// request id and the refresh flag are only touched under the lock; the rest runs on the main thread.

#include <cstddef>
#include <vector>

#include "hux/cstring.h"
#include "hux/lock.h"
#include "hux/prop_sections.h"
#include "maintenance/ping_list_provider.h"

class IKeluPingListSink;

class CKeluPingListManager : public IKeluPingListProvider {
 public:
  static constexpr int kMaxFetchAttempts = 4;
  static constexpr const char16_t* kSettingKey = u"com.kelu.client.kclist";
  static constexpr const char16_t* kSettingSection = Hux::kPropSectionKeluChat;

  explicit CKeluPingListManager(size_t capacity);
  virtual ~CKeluPingListManager();

  // IKeluPingListProvider
  int GetPingPair(Hux::CStringW& outFirst, Hux::CStringW& outSecond) override;
  void RemoveAddress(const Hux::CStringW& address) override;

  void Init(IKeluPingListSink* sink);
  void Save();
  void OnIdle();
  void OnListFetched(const Hux::CStringW& requestId, int failed, const Hux::CStringW& text);

  void AddAddress(const Hux::CStringW& address);
  void ParseList(const Hux::CStringW& text);
  void RequestRefresh();
  bool TakeRefreshRequest();

  // The stored form: every address followed by ";".
  Hux::CStringW JoinForStore() const;
  unsigned GetFetchAttempts() const { return fetchAttempts_; }
  const Hux::CStringW& GetPendingRequestId() const { return pendingRequestId_; }

 private:
  bool IsFetchPending() const;

  size_t capacity_;
  std::vector<Hux::CStringW> addresses_;
  Hux::CStringW pendingRequestId_;
  bool refreshWanted_ = false;
  unsigned fetchAttempts_ = 0;
  mutable Hux::CCritical lock_;
  IKeluPingListSink* sink_ = nullptr;
};
