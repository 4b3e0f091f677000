#pragma once
// Messages the user marked unread, kept in step across the user's devices by the mark-unread sync
// service: the manager turns mark and unmark requests into sync changes, answers which messages of a
// session are marked, and fans the service's events out to its listeners. It owns the watcher and the
// service. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "sync/mark_unread_item.h"
#include "sync/mark_unread_commit_sender.h"
#include "sync/mark_unread_sync_service.h"

namespace ns_kelu_messager {

class MarkMessageMgr {
 public:
  class EventListener {
   public:
    virtual void OnMarksChanged() = 0;

   protected:
    ~EventListener() = default;
  };

  // Marked sessions pushed by the server: kind 1 marks, 2 removes.
  struct MarkRecord {
    int32_t kind = 0;
    std::map<Hux::CStringW, std::vector<MarkUnreadItem>> sessions;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual int MarkUnread(const MarkUnreadItem& item) = 0;
    virtual int UnmarkUnread(const MarkUnreadItem& item) = 0;
    virtual int ApplyServerMarkText(const Hux::CStringA& text, int32_t value) = 0;
    virtual int ApplyMarkRecord(const MarkRecord& record) = 0;
    virtual int UnmarkAllOfSession(const Hux::CStringW& sessionId) = 0;
    virtual int GetMarksOfSession(const Hux::CStringW& sessionId, std::vector<MarkUnreadItem>* out) = 0;
    virtual int GetAllMarks(std::vector<MarkUnreadItem>* out) = 0;
    virtual int IsServiceReady(int32_t value) = 0;
    virtual void AddListener(EventListener* listener) = 0;
    virtual ns_kelu_syncer::MarkUnreadSyncService* GetSyncService() = 0;
  };
};

// Hears the service's sync events and tells every listener, in set order.
class SyncEventWatcher : public ns_kelu_syncer::MarkUnreadSyncService::EventListener {
 public:
  void AddListener(MarkMessageMgr::EventListener* listener) {
    if (listener) listeners_.insert(listener);
  }
  void OnMarkUnreadChanged() override;

 private:
  std::set<MarkMessageMgr::EventListener*> listeners_;
};

// The two values the application configures the sync service with.
struct MarkServiceConfig {
  // The web service's request-submission interface.
  QV_webservice::IWebServiceIface9* webRequest = nullptr;
  // The sender of commit records; without one, they go to the web service as change requests.
  ns_kelu_syncer::MarkUnreadCommitSender* commitSender = nullptr;
};

class MarkMSGMgrImpl : public MarkMessageMgr::Delegate {
 public:
  MarkMSGMgrImpl();
  ~MarkMSGMgrImpl() override;
  MarkMSGMgrImpl(const MarkMSGMgrImpl&) = delete;
  MarkMSGMgrImpl& operator=(const MarkMSGMgrImpl&) = delete;

  // 1 when the service took the local change (a commit is asked for either way).
  int MarkUnread(const MarkUnreadItem& item) override;
  int UnmarkUnread(const MarkUnreadItem& item) override;
  // A server push that marks changed: the next sync fetches the list. 0 without a service.
  int ApplyServerMarkText(const Hux::CStringA& text, int32_t value) override;
  int ApplyMarkRecord(const MarkMessageMgr::MarkRecord& record) override;
  // One remove change with every mark of the session.
  int UnmarkAllOfSession(const Hux::CStringW& sessionId) override;
  // 1 on success, also for no marks.
  int GetMarksOfSession(const Hux::CStringW& sessionId, std::vector<MarkUnreadItem>* out) override;
  int GetAllMarks(std::vector<MarkUnreadItem>* out) override;
  int IsServiceReady(int32_t value) override;
  void AddListener(MarkMessageMgr::EventListener* listener) override { watcher_->AddListener(listener); }
  ns_kelu_syncer::MarkUnreadSyncService* GetSyncService() override { return service_.get(); }

  void ConfigureService(const MarkServiceConfig& config);
  // Resets the service's sync state so that its next timer fetches, at most every 2 minutes (a clock
  // that moved back counts as due).
  void SyncIfDue();
  void StopSync();

 private:
  int ApplyLocal(int32_t operation, const std::vector<MarkUnreadItem>& items);
  int ReadMarks(const Hux::CStringW* sessionId, std::vector<MarkUnreadItem>* out);

  std::unique_ptr<SyncEventWatcher> watcher_;
  std::unique_ptr<ns_kelu_syncer::MarkUnreadSyncService> service_;
  std::unique_ptr<ns_kelu_syncer::MarkUnreadWebCommitSender> webCommitSender_;
  Hux::Time lastSyncRequest_;
};

}  // namespace ns_kelu_messager
