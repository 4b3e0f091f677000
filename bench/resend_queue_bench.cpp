// The resend queue's join and sweep with 10,000 entries, against a plain map indexed by request id and by
// web file id. Each round queues the preview downloads of 10,000 listed pictures of a fresh account, two
// per web file id (the second joins the first as its child under a new GUID), sweeps the queue three
// times over the running downloads, and clears it. The plain side does the same work on a std::map from
// request id to entry and a std::map from web file id to running request id: the same store look-ups of
// the listed files, the same request ids and GUIDs, the same expiry checks in each sweep. Both sides reset
// the pictures' transfer states at the end of a round. Prints the ratio of the queue to the plain maps
// (goal: at most 1.5 times). Seeding runs once, outside the timed region.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/run_times.h"
#include "e2e/msg_e2e_context.h"
#include "hux/guid.h"
#include "hux/number.h"
#include "messenger/message_resend_queue.h"
#include "messenger/mm_auto_request_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kEntries = 10000;
constexpr int kWebFiles = kEntries / 2;
constexpr int kSweeps = 3;

// Starts every download at once under a counted request id.
class CountingSink : public IMMAutoRequestSink {
 public:
  int SendMessageNow(CKeluMessage*) override { return 1; }
  void BuildDownloadPath(Hux::CStringW* path, const Hux::CStringW&, int32_t) override { *path = u"/tmp/dl"; }
  void BuildCachePath(Hux::CStringW* path, const Hux::CStringW&, int32_t) override { *path = u"/tmp/cache"; }
  void NotifyUI48(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {}
  void NotifyUI49(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {}
  void OnAutoRequestResult(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {}
  void OnAutoDownloadResult(const Hux::CStringW&, const Hux::CStringW&, int32_t) override {}
  Hux::CStringW GetMyJID() override { return u"me@chat.example.com"; }
  int DownloadViaFileService(const QV_webservice::FileDownloadRequest&, int, Hux::CStringW& id) override {
    id = NextId();
    return 1;
  }
  Hux::CStringW NextId() { return Hux::CStringW(u"rq") + Hux::IntToStringW(++counter_); }

 private:
  int counter_ = 0;
};

struct Fixture {
  Fixture() : road(u"me@chat.example.com") {
    CKeluMessengerData* data = road.messenger->GetMessengerData();
    for (int i = 0; i < kWebFiles; ++i) {
      auto* picture = new CKeluPictureFile(Hux::CStringW(), kFileTypeJpeg);
      picture->SetWebFileId(Hux::CStringW(u"web") + Hux::IntToStringW(i));
      picture->SetFileId(Hux::CStringW(u"file") + Hux::IntToStringW(i));
      picture->SetFileName(u"p.jpg");
      if (!data->AddSharedFile(picture)) {
        std::fprintf(stderr, "resend_queue_bench: seeding failed\n");
        std::exit(1);
      }
    }
    for (int i = 0; i < kEntries; ++i) webIds.push_back(Hux::CStringW(u"web") + Hux::IntToStringW(i % kWebFiles));
    queue.Init(&sink, &host, data, &e2e);
  }
  void ResetPictures() {
    CKeluMessengerData* data = road.messenger->GetMessengerData();
    for (int i = 0; i < kWebFiles; ++i) data->GetFileByWebId(webIds[i])->SetTransferState(kTransferNone);
  }

  bench::FreshAccountMessenger road;
  model_test::FakeMessagerUtil host;
  CMSGE2EContext e2e;
  CountingSink sink;
  CMessageResendQueue queue;
  std::vector<Hux::CStringW> webIds;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ResendQueue(benchmark::State& state) {
  Fixture& f = TheFixture();
  Hux::Time now = Hux::Time::Now();
  for (auto _ : state) {
    for (const Hux::CStringW& webId : f.webIds) {
      Hux::CStringW requestId;
      f.queue.CheckFilePreview(webId, &requestId);
    }
    for (int i = 0; i < kSweeps; ++i) {
      now += Hux::TimeDelta::FromSeconds(2);
      f.queue.Sweep(now);
    }
    benchmark::DoNotOptimize(f.queue.RunningCount());
    f.queue.Clear();
    f.ResetPictures();
  }
}

void BM_PlainMaps(benchmark::State& state) {
  Fixture& f = TheFixture();
  CKeluMessengerData* data = f.road.messenger->GetMessengerData();
  struct Entry {
    Hux::CStringW webFileId;
    Hux::CStringW requestId;
    int32_t state = 0;
    int32_t retries = 0;
    Hux::Time created;
    std::vector<Entry> children;
  };
  Hux::Time now = Hux::Time::Now();
  for (auto _ : state) {
    std::map<Hux::CStringW, Entry> byRequest;
    std::map<Hux::CStringW, Hux::CStringW> runningByWeb;
    for (const Hux::CStringW& webId : f.webIds) {
      IKeluFile* file = data->GetFileByWebId(webId);
      if (!file || !file->AsPictureFile()) continue;
      Entry entry{webId, {}, 0, 0, Hux::Time::Now(), {}};
      auto running = runningByWeb.find(webId);
      if (running != runningByWeb.end()) {
        entry.requestId = Hux::HuxGUID().ToString();
        entry.state = CMessageResendQueue::kStateDownloadRunning;
        byRequest[running->second].children.push_back(std::move(entry));
        continue;
      }
      Hux::CStringW path;
      f.sink.BuildCachePath(&path, file->GetFileName(), file->GetFileType());
      entry.requestId = f.sink.NextId();
      entry.state = CMessageResendQueue::kStateDownloadRunning;
      file->SetTransferState(kPreviewDownloadRunning);
      runningByWeb[webId] = entry.requestId;
      byRequest.emplace(entry.requestId, std::move(entry));
    }
    for (int i = 0; i < kSweeps; ++i) {
      now += Hux::TimeDelta::FromSeconds(2);
      for (auto& [id, entry] : byRequest) {
        CMessageResendQueue::Entry probe;
        probe.kind = CMessageResendQueue::kKindFilePreview;
        probe.state = entry.state;
        probe.created = entry.created;
        probe.retries = entry.retries;
        if (CMessageResendQueue::IsExpired(probe, now) || !data->GetFileByWebId(entry.webFileId)) entry.state = -1;
      }
    }
    benchmark::DoNotOptimize(byRequest.size());
    byRequest.clear();
    runningByWeb.clear();
    f.ResetPictures();
  }
}

BENCHMARK(BM_ResendQueue)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_PlainMaps)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("resend queue join + sweep, 10000 entries: queue / plain maps", "BM_ResendQueue",
                        "BM_PlainMaps", 1.5);
  });
}
