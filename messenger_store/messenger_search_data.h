#pragma once
// The result of a contact search made through the host's web service: the key or text searched, the found
// contacts as buddy objects of their own (never stored in the data store), and the avatar downloads started
// for them. The messenger core owns one and clears it before each search and when the account changes;
// result buddies live until the next Clear. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/web_service_records.h"

namespace ns_kelu_messager {

class CKeluBuddy;
class IKeluBuddy;
class IMessengerSearchUtil;

class IKeluBuddySearchData {
 public:
  // The key when one is set (then *isKey becomes 1), else the text.
  virtual Hux::CStringW GetSearchText(int* isKey) = 0;          // 0
  virtual int GetResultCount() = 0;                             // 1
  virtual IKeluBuddy* GetResultAt(int index) = 0;               // 2
  virtual IKeluBuddy* FindResult(const Hux::CStringW& jid) = 0;  // 3
  virtual void Clear() = 0;                                     // 4

 protected:
  ~IKeluBuddySearchData() = default;
};

class CKeluMessengerSearchData : public IKeluBuddySearchData {
 public:
  CKeluMessengerSearchData();
  virtual ~CKeluMessengerSearchData();
  CKeluMessengerSearchData(const CKeluMessengerSearchData&) = delete;
  CKeluMessengerSearchData& operator=(const CKeluMessengerSearchData&) = delete;

  // IKeluBuddySearchData
  Hux::CStringW GetSearchText(int* isKey) override;
  int GetResultCount() override { return static_cast<int>(results_.size()); }
  IKeluBuddy* GetResultAt(int index) override;
  IKeluBuddy* FindResult(const Hux::CStringW& jid) override;
  void Clear() override;

  // Virtual so a host that loads the module reaches them through the messenger core.
  virtual void SetSearchUtil(IMessengerSearchUtil* util) { util_ = util; }
  virtual void StartKeySearch(const Hux::CStringW& key, const Hux::CStringW& requestId);
  virtual void StartTextSearch(const Hux::CStringW& text, const Hux::CStringW& requestId);
  // The found contacts come as profiles (jid, screen name, first and last name, avatar URL used).
  // 0 when the answer is not the awaited one (nothing changes), else 1.
  virtual int OnSearchAnswer(const Hux::CStringW& requestId, int32_t total, const std::vector<TenStringRecord>& found);
  // 0 for a download not started here; else 1, with the jid it was for.
  virtual int OnAvatarDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& localPath, int32_t code,
                                 Hux::CStringW& jid);

  int32_t GetTotal() const { return total_; }
  const Hux::CStringW& PendingRequestId() const { return pendingRequestId_; }
  size_t AvatarDownloadCount() const { return avatarDownloads_.size(); }

 private:
  CKeluBuddy* FindResultBuddy(const Hux::CStringW& jid) const;

  IMessengerSearchUtil* util_ = nullptr;  // not owned
  Hux::CStringW pendingRequestId_;
  Hux::CStringW searchKey_;
  Hux::CStringW searchText_;
  int32_t total_ = 0;
  std::vector<std::unique_ptr<CKeluBuddy>> results_;
  std::map<Hux::CStringW, Hux::CStringW> avatarDownloads_;  // download request id → jid
};

}  // namespace ns_kelu_messager
