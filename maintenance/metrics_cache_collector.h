#pragma once
// Counts the signed-in user's chat and call activity per UTC day, keeps it in the messenger database
// across restarts and uploads the collected days about once a day.
// As built: the data store and the upload are reached through narrow interfaces (the messenger's data
// store implements IMetricsAccountStore; the batch goes to the web service's maintenance interface).
// Counting is once per event: the stored day is restored once per sign-in, not again at a chat
// reconnect, a reconnect is no new sign-in, and a message is counted once however often it is stored.

#include <cstdint>
#include <memory>
#include <set>

#include "hux/cstring.h"

class MetricsCache;
class MetricsUploadScheduler;
namespace QV_webservice {
class IQVWebServiceAPI;
}

// Calls sent and received.
struct CallCountPair {
  uint64_t sent = 0;
  uint64_t received = 0;
};

// What the count reads of a chat message.
struct MetricsMessageFacts {
  Hux::CStringW messageId;
  int contentType = 0;  // 0 text, 1 picture, 2 voice, 3 video, 10 file
  int state = 0;        // 2: sent by this user
  bool e2e = false;
  bool group = false;
  uint64_t extensionItems = 0;
};

// The messenger data store's per-account metrics documents and the signed-in user.
class IMetricsAccountStore {
 public:
  virtual int ReadAccountValueA(Hux::CStringW& out) = 0;  // pending days
  virtual int WriteAccountValueA(const Hux::CStringW& text) = 0;
  virtual int ReadAccountValueD(Hux::CStringW& out) = 0;  // the current day
  virtual int WriteAccountValueD(const Hux::CStringW& text) = 0;
  // False without the signed-in user's object.
  virtual bool GetMyJid(Hux::CStringW& out) = 0;

 protected:
  ~IMetricsAccountStore() = default;
};

class MetricsCacheCollector {
 public:
  MetricsCacheCollector();
  virtual ~MetricsCacheCollector();
  MetricsCacheCollector(const MetricsCacheCollector&) = delete;
  MetricsCacheCollector& operator=(const MetricsCacheCollector&) = delete;

  void Init(IMetricsAccountStore* store, QV_webservice::IQVWebServiceAPI* webService);
  void OnLogin();
  void OnLogout();
  void CountMessage(const MetricsMessageFacts* message);
  // Adds to the current day's counters and saves them.
  void AddCallCounts(const CallCountPair& counts);
  void RollOverIfDayChanged();
  // 1 when nothing was due or the batch was sent; 0 when it could not be sent or built.
  int UploadIfDue();
  // Ignored unless the id is the pending upload's.
  void OnUploadResult(const Hux::CStringW& requestId, int result);

  const MetricsCache& LiveCache() const { return *live_; }
  const Hux::CStringW& PendingDocument() const { return pending_; }
  const MetricsUploadScheduler& Scheduler() const { return *scheduler_; }

 private:
  int SavePendingDocument(const Hux::CStringW& text);
  int ClearPendingDocument();
  int ClearCurrentDocument();
  void SaveCurrentDocument();
  void StampIdentity(MetricsCache& cache);
  int AppendCurrentToPending(MetricsCache* cache);
  void ResetLiveDay();

  std::unique_ptr<MetricsCache> live_;
  IMetricsAccountStore* store_ = nullptr;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  Hux::CStringW pending_;
  std::unique_ptr<MetricsUploadScheduler> scheduler_;
  Hux::CStringW pendingRequestId_;
  bool restored_ = false;
  std::set<std::u16string> countedMessages_;
};
