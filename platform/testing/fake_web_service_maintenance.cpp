// The stand-in's maintenance interface: metrics batches, crash uploads, plug-in and client updates.
#include <algorithm>
#include <set>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/sync_http_client.h"

namespace hux_test {

namespace {

using QV_webservice::IMetricsBatch;
using QV_webservice::IMetricsItem;

// Adds no escaping: a quote inside the text goes into the logged arguments as it is, and an empty
// text shows as a bare pair of quotes.
std::string Text(const Hux::CStringW& text) { return "\"" + Hux::Utf16ToUtf8(text.view()) + "\""; }

// Collects an item's fields as text under fixed key names. A field that was not set has no entry,
// while one set to 0 holds "0"; setting a field again replaces its value.
class FakeMetricsItem final : public IMetricsItem {
 public:
  MetricsItemValues values;
  void SetImSent(uint64_t v) override { Set("im_sent", v); }
  void SetImRcvd(uint64_t v) override { Set("im_rcvd", v); }
  void SetGroupImSent(uint64_t v) override { Set("group_im_sent", v); }
  void SetGroupImRcvd(uint64_t v) override { Set("group_im_rcvd", v); }
  void SetE2eImSent(uint64_t v) override { Set("e2e_im_sent", v); }
  void SetE2eImRcvd(uint64_t v) override { Set("e2e_im_rcvd", v); }
  void SetFileSent(uint64_t v) override { Set("file_sent", v); }
  void SetFileRcvd(uint64_t v) override { Set("file_rcvd", v); }
  void SetImgSent(uint64_t v) override { Set("img_sent", v); }
  void SetImgRcvd(uint64_t v) override { Set("img_rcvd", v); }
  void SetEmojiSent(uint64_t v) override { Set("emoji_sent", v); }
  void SetEmojiRcvd(uint64_t v) override { Set("emoji_rcvd", v); }
  void SetVideoSent(uint64_t v) override { Set("video_sent", v); }
  void SetVideoRcvd(uint64_t v) override { Set("video_rcvd", v); }
  void SetVoiceSent(uint64_t v) override { Set("voice_sent", v); }
  void SetVoiceRcvd(uint64_t v) override { Set("voice_rcvd", v); }
  void SetLogin(uint64_t v) override { Set("login", v); }
  void SetLogout(uint64_t v) override { Set("logout", v); }
  void SetCallSent(uint64_t v) override { Set("call_sent", v); }
  void SetCallRcvd(uint64_t v) override { Set("call_rcvd", v); }
  void SetJid(const Hux::CStringW& v) override { values["jid"] = Hux::Utf16ToUtf8(v.view()); }
  void SetStartTime(int64_t s) override { values["time_start"] = std::to_string(s); }
  void SetEndTime(int64_t s) override { values["time_end"] = std::to_string(s); }
  void SetOsInfo(const Hux::CStringW& v) override { values["os_info"] = Hux::Utf16ToUtf8(v.view()); }

 private:
  void Set(const char* name, uint64_t v) { values[name] = std::to_string(v); }
};

// Owns its items: the destructor deletes them, so an item belongs in one batch, once, and must not
// be used after that batch is gone.
class FakeMetricsBatch final : public IMetricsBatch {
 public:
  ~FakeMetricsBatch() {
    // The cast names the type CreateMetricsItem made, so the delete does not depend on the
    // destructor the interface declares.
    for (IMetricsItem* item : items) delete static_cast<FakeMetricsItem*>(item);
  }
  int64_t GetItemCount() override { return static_cast<int64_t>(items.size()); }
  IMetricsItem* GetItem(int64_t i) override {
    // The size is compared as a signed number so that a negative index is caught: with two items,
    // 0 and 1 find one, while -1 and 2 give null.
    return i >= 0 && i < static_cast<int64_t>(items.size()) ? items[static_cast<size_t>(i)] : nullptr;
  }
  void AddItem(IMetricsItem* item) override {
    if (item) items.push_back(item);
  }
  std::vector<IMetricsItem*> items;
};

}  // namespace

// Each interface method reports to ws_ under its own number, 0 to 11 in the order they stand here,
// with its arguments as text. A method inserted in the middle must not shift the numbers of the
// others.
class FakeWebService::MaintenanceImpl : public QV_webservice::IWebServiceMaintenance {
 public:
  explicit MaintenanceImpl(FakeWebService* ws) : ws_(ws) {}
  ~MaintenanceImpl() {
    // Frees the batches the caller did not release, along with their items.
    for (FakeMetricsBatch* batch : batches_) delete batch;
  }

  IMetricsBatch* CreateMetricsBatch() override {
    if (!ws_->Call(kWsMaintenance, 0, "")) return nullptr;
    auto* batch = new FakeMetricsBatch;
    batches_.insert(batch);
    return batch;
  }
  void ReleaseMetricsBatch(IMetricsBatch* batch) override {
    // The answer is ignored here, so the batch is released even when Call says no.
    ws_->Call(kWsMaintenance, 1, batch ? "ptr" : "null");
    auto* fake = static_cast<FakeMetricsBatch*>(batch);
    // Only a batch still in the set is deleted; null or a pointer that is not in the set erases
    // nothing.
    if (batches_.erase(fake)) delete fake;
  }
  IMetricsItem* CreateMetricsItem() override {
    // The item is not tracked here: it is the caller's until AddItem gives it to a batch, which
    // then deletes it.
    return ws_->Call(kWsMaintenance, 2, "") ? new FakeMetricsItem : nullptr;
  }
  int SendMetricsBatch(IMetricsBatch* batch, Hux::CStringW& requestId) override {
    int64_t count = batch ? batch->GetItemCount() : 0;
    auto answer = ws_->StartRequest(kWsMaintenance, 3, std::to_string(count) + " items", requestId);
    if (answer && batch) {
      std::vector<MetricsItemValues> items;
      for (IMetricsItem* item : static_cast<FakeMetricsBatch*>(batch)->items)
        items.push_back(static_cast<FakeMetricsItem*>(item)->values);
      // Holds copies of the values, so they outlast the batch, which the caller still has to
      // release. A refused request or a null batch adds nothing; an accepted empty batch adds an
      // empty list.
      sent_.push_back(std::move(items));
    }
    return static_cast<int>(answer);
  }
  int UploadFiles(const Hux::CStringW& title, const std::vector<Hux::CStringW>& paths, int count,
                  Hux::CStringW& requestId) override {
    std::string args = Text(title) + ", [";
    // Stops at the shorter of count and the list, while the count is logged as passed: title t,
    // one path a and count 3 give "t", ["a"], 3.
    for (int i = 0; i < count && i < static_cast<int>(paths.size()); ++i)
      args += (i ? ", " : "") + Text(paths[static_cast<size_t>(i)]);
    args += "], " + std::to_string(count);
    return static_cast<int>(ws_->StartRequest(kWsMaintenance, 4, args, requestId));
  }
  int QueryPluginVersion(int kind, Hux::CStringW& requestId) override {
    return static_cast<int>(ws_->StartRequest(kWsMaintenance, 5, std::to_string(kind), requestId));
  }
  int DownloadToFile(const Hux::CStringW& url, const Hux::CStringW& target, int flag,
                     Hux::CStringW& requestId) override {
    return static_cast<int>(
        ws_->StartRequest(kWsMaintenance, 6, Text(url) + ", " + Text(target) + ", " + std::to_string(flag), requestId));
  }
  void AddSink(QV_webservice::IUpdateServiceSink* sink) override {
    ws_->Call(kWsMaintenance, 7, sink ? "ptr" : "null");
    // A sink is kept once however often it is added, so a single RemoveSink takes it out. Null is
    // reported to ws_ but not stored.
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
  }
  void RemoveSink(QV_webservice::IUpdateServiceSink* sink) override {
    ws_->Call(kWsMaintenance, 8, sink ? "ptr" : "null");
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
  }
  int StartPackageDownload(intptr_t first, intptr_t second, QV_webservice::IFNAdvDownloadingProgress* progress,
                           Hux::CStringW& requestId) override {
    // Set before the request and whatever its answer, so package_progress gives the pointer of the
    // latest call, even a refused one or null.
    progress_ = progress;
    return static_cast<int>(ws_->StartRequest(
        kWsMaintenance, 9, std::to_string(first) + ", " + std::to_string(second) + (progress ? ", ptr" : ", null"),
        requestId));
  }
  void NotifyUpdateWhileBusy() override { ws_->Call(kWsMaintenance, 10, ""); }
  int SendVersionCheck(Hux::CStringW& requestId, int value) override {
    return static_cast<int>(ws_->StartRequest(kWsMaintenance, 11, std::to_string(value), requestId));
  }

  FakeWebService* ws_;
  std::set<FakeMetricsBatch*> batches_;
  std::vector<QV_webservice::IUpdateServiceSink*> sinks_;
  QV_webservice::IFNAdvDownloadingProgress* progress_ = nullptr;
  std::vector<std::vector<MetricsItemValues>> sent_;
};

QV_webservice::IWebServiceMaintenance* FakeWebService::IfaceMaintenance() {
  // Made on first use and kept, so later calls give the same object. Until then the accessors
  // below answer with empty values.
  if (!maintenance_) maintenance_ = std::make_shared<MaintenanceImpl>(this);
  return maintenance_.get();
}

std::vector<QV_webservice::IUpdateServiceSink*> FakeWebService::update_sinks() const {
  // Hands out a copy, so a sink may add or remove itself while the caller walks the list.
  return maintenance_ ? maintenance_->sinks_ : std::vector<QV_webservice::IUpdateServiceSink*>();
}

QV_webservice::IFNAdvDownloadingProgress* FakeWebService::package_progress() const {
  return maintenance_ ? maintenance_->progress_ : nullptr;
}

const std::vector<std::vector<MetricsItemValues>>& FakeWebService::sent_metrics() const {
  // Static because a reference is returned. A caller that took it before the interface was made
  // keeps looking at this empty list and must ask again to see later batches.
  static const std::vector<std::vector<MetricsItemValues>> kNone;
  return maintenance_ ? maintenance_->sent_ : kNone;
}

int FakeWebService::live_metrics_batches() const {
  return maintenance_ ? static_cast<int>(maintenance_->batches_.size()) : 0;
}

}  // namespace hux_test

namespace hux_test {

int FakeWebService::SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                                       const Hux::CStringA& body, Hux::CStringA& response) {
  SyncUrlRequest request{Hux::Utf16ToUtf8(url.view()), {}, std::string(body.view())};
  for (int i = 0; headers && i < headerCount; ++i) request.headers.push_back(Hux::Utf16ToUtf8(headers[i].view()));
  {
    // Logged before sending, so a failed request is listed too. The block ends the lock before the
    // blocking call; otherwise sync_url_requests and parallel requests would wait for the network.
    std::lock_guard<std::mutex> lock(sync_mutex_);
    sync_requests_.push_back(request);
  }
  std::string answer;
  bool ok = SendHttpRequest(request.url, request.headers, request.body, answer);
  // Written on failure as well, with whatever SendHttpRequest left in answer.
  response = Hux::CStringA(answer);
  return ok ? 1 : 0;
}

std::vector<FakeWebService::SyncUrlRequest> FakeWebService::sync_url_requests() const {
  std::lock_guard<std::mutex> lock(sync_mutex_);
  return sync_requests_;
}

}  // namespace hux_test
