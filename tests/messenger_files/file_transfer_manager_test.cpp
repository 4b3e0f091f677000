/*
 * Follows transfers from being added, through progress reports and ticks, to a result, a cancel or
 * a clear. Progress reports are only queued; UpdateTransfers drains them, at most one pair per
 * request, and passes percent, bytes and speed to a sink. The fixture's fake clock makes speeds
 * and stall times exact. The sink and the cancel delegate turn calls into text lines, so tests can
 * compare both content and order.
 */
#include "messenger_files/file_transfer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "hux/file.h"
#include "hux/number.h"
#include "messenger_files/progress_enum_delegate.h"
#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {
namespace {

std::string Text(const Hux::CStringW& s) { return Hux::CFileName::ToNative(s); }

// Records each report as one line: "<operation> <ids> <percent> <done> <speed>".
class RecordingProgressSink : public IProgressEnumDelegate {
 public:
  void OnTransferProgress59(const MessageFileKey& key, int32_t percent, uint32_t done, uint32_t speed) override {
    Log("message " + Text(key.message_id) + "/" + Text(key.session_id), percent, done, speed);
  }
  void OnTransferProgress62(const Hux::CStringW& id, int32_t percent, uint32_t done, uint32_t speed) override {
    Log("plain " + Text(id), percent, done, speed);
  }
  // The list calls also carry the web file id on the way down, while the upload call has only the
  // request id.
  void OnTransferProgress61(const Hux::CStringW& id, const Hux::CStringW& web, int32_t percent, uint32_t done,
                            uint32_t speed) override {
    Log("list-down " + Text(id) + "/" + Text(web), percent, done, speed);
  }
  void OnTransferProgress63(const Hux::CStringW& id, int32_t percent, uint32_t done, uint32_t speed) override {
    Log("list-up " + Text(id), percent, done, speed);
  }
  // The stall calls bring no numbers. Their lines start with "stall", which lets a test tell them
  // from progress lines.
  void OnTransferProgress66(const Hux::CStringW& id, const Hux::CStringW& web) override {
    lines.push_back("stall list-down " + Text(id) + "/" + Text(web));
  }
  void OnTransferProgress64(const MessageFileKey& key) override {
    lines.push_back("stall message-down " + Text(key.message_id));
  }
  void OnTransferProgress65(const MessageFileKey& key) override {
    lines.push_back("stall message-up " + Text(key.message_id));
  }
  void OnTransferProgress67(const Hux::CStringW& id) override { lines.push_back("stall list-up " + Text(id)); }
  void OnTransferProgress68(const Hux::CStringW& id) override { lines.push_back("stall plain " + Text(id)); }

  // Empties the list as it returns it, so the next check sees only lines that came later.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;

 private:
  void Log(const std::string& what, int32_t percent, uint32_t done, uint32_t speed) {
    lines.push_back(what + " " + std::to_string(percent) + " " + std::to_string(done) + " " + std::to_string(speed));
  }
};

class RecordingCancel : public ICancelRequestDelegate {
 public:
  int CancelRequest(const Hux::CStringW& id, int reason) override {
    // The reason goes into the line, so a test checks it together with the id.
    calls.push_back(Text(id) + " " + std::to_string(reason));
    return 1;
  }
  std::vector<std::string> calls;
};

using Lines = std::vector<std::string>;

class FileTransferManagerTest : public testing::Test {
 protected:
  void Tick(int64_t ms) {
    // The clock has to move before the drain, since speed and stall time are worked out from the
    // time of the tick.
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(ms));
    manager_.UpdateTransfers(&sink_);
  }

  // Declared before the manager, so the fake time is in place when the manager is built and until
  // it is gone.
  hux_test::ScopedFakeClock clock_;
  CKeluFileTransferManager manager_;
  RecordingProgressSink sink_;
  const MessageFileKey key_{u"m1", u"peer@x"};
};

TEST_F(FileTransferManagerTest, ReportsByKindWithPercentDoneAndAverageSpeed) {
  manager_.AddMessageFileTransfer(u"r1", key_, 1000, kDirectionDownload, 0);
  manager_.AddFileTransfer(u"r2", {nullptr, u"w2", kDirectionDownload}, 2000);
  manager_.AddFileTransfer(u"r3", {nullptr, u"w3", kDirectionUpload}, 4000);
  manager_.AddPlainTransfer(u"r4");
  manager_.OnDownloadingProgress(u"r1", 1000, 999);
  manager_.OnDownloadingProgress(u"r2", 2000, 2000);
  manager_.OnDownloadingProgress(u"r3", 4000, 1000);
  manager_.OnDownloadingProgress(u"r4", 100, 50);  // the plain transfer learns its total here
  // A report for a request that was never added is dropped and gives no line.
  manager_.OnDownloadingProgress(u"unknown", 100, 50);
  Tick(2000);
  // Percent and speed are rounded down: 999 of 1000 bytes is 99 percent, and 999 bytes in 2
  // seconds is 499 per second.
  EXPECT_EQ(sink_.Take(), (Lines{"message m1/peer@x 99 999 499", "list-down r2/w2 100 2000 1000",
                                 "list-up r3 25 1000 500", "plain r4 50 50 25"}));
  EXPECT_EQ(manager_.HasUploads(), 1);
}

TEST_F(FileTransferManagerTest, IgnoresNoiseBackwardsAndOverflowingReports) {
  manager_.AddPlainTransfer(u"r");
  // The reports go to one transfer in turn, so each builds on those before. A report with a total
  // or a done value of 0.005, or one that is not finite, gives no line. The ones with 600 and 1200
  // bytes still give a line, but with the 700 bytes already stored. The huge total is cut to the
  // largest 32-bit value, of which 800 bytes is 0 percent.
  struct Report {
    double total;
    double done;
    const char* expected;  // the line after the next tick, or "" for none
  } reports[] = {
      {0.005, 500, ""},
      {1000, 0.005, ""},
      {1000, 0.5, "plain r 0 0 0"},  // accepted and stored as 0
      {1000, 700, "plain r 70 700 700"},
      {1000, 600, "plain r 70 700 700"},   // backwards: ignored
      {1000, 1200, "plain r 70 700 700"},  // beyond the total: ignored
      {std::nan(""), 800, ""},
      {1000, std::numeric_limits<double>::infinity(), ""},
      {1e12, 800, "plain r 0 800 800"},  // clamped to 32 bits, not undefined
  };
  for (const Report& r : reports) {
    manager_.OnDownloadingProgress(u"r", r.total, r.done);
    Tick(1000);
    const Lines lines = sink_.Take();
    SCOPED_TRACE(testing::Message() << r.total << " " << r.done);
    if (*r.expected) {
      ASSERT_EQ(lines.size(), 1u);
      // Speed is an average over the whole transfer: check only percent and done here.
      EXPECT_EQ(lines[0].substr(0, lines[0].rfind(' ')),
                std::string(r.expected).substr(0, std::string(r.expected).rfind(' ')));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(FileTransferManagerTest, OnlyTheLatestPairBeforeATickCountsAndPairsWaitForASink) {
  manager_.AddPlainTransfer(u"r");
  manager_.OnDownloadingProgress(u"r", 1000, 300);
  // Replaces the pair with 300, which is never reported.
  manager_.OnDownloadingProgress(u"r", 1000, 400);
  // A tick without a sink must leave the pair queued, or the next tick would have nothing to show.
  manager_.UpdateTransfers(nullptr);
  Tick(1000);
  EXPECT_EQ(sink_.Take(), Lines{"plain r 40 400 400"});
  Tick(1000);
  EXPECT_TRUE(sink_.Take().empty());  // drained: nothing new
}

TEST_F(FileTransferManagerTest, StallShowsAfterTwentySecondsOfReportsWithoutBytes) {
  manager_.AddMessageFileTransfer(u"d", key_, 1000, kDirectionDownload, 0);
  manager_.AddMessageFileTransfer(u"u", {u"m2", u"peer@x"}, 1000, kDirectionUpload, 0);
  manager_.AddFileTransfer(u"ld", {nullptr, u"w", kDirectionDownload}, 1000);
  manager_.AddFileTransfer(u"lu", {nullptr, u"w", kDirectionUpload}, 1000);
  manager_.AddPlainTransfer(u"p");
  auto reportAll = [&](double done) {
    // The five ids cover the kinds of transfer in both directions, each of which has its own stall
    // call.
    for (const char16_t* id : {u"d", u"u", u"ld", u"lu", u"p"}) manager_.OnDownloadingProgress(id, 1000, done);
  };
  reportAll(100);
  Tick(1000);
  sink_.Take();
  // The same byte count again: the transfer still reports but gains nothing, which is what makes a
  // stall.
  reportAll(100);
  Tick(19900);  // 19.9 s since the last bytes
  for (const std::string& line : sink_.Take()) EXPECT_EQ(line.find("stall"), std::string::npos) << line;
  reportAll(100);
  // The bytes were last seen to grow at the first tick, at 1 second. This tick comes at 21
  // seconds, so the limit of 20 seconds is reached exactly.
  Tick(100);
  Lines stalls;
  // The sink gets progress lines in the same tick, so the stall lines are picked out.
  for (const std::string& line : sink_.Take()) {
    if (line.rfind("stall", 0) == 0) stalls.push_back(line);
  }
  // The order is that of the request ids, d, ld, lu, p, u, not the order in which they were added.
  EXPECT_EQ(stalls, (Lines{"stall message-down m1", "stall list-down ld/w", "stall list-up lu", "stall plain p",
                           "stall message-up m2"}));
  // A transfer that stops reporting is not called stalled.
  Tick(60000);
  EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(FileTransferManagerTest, TransferInfoKeepsFailuresWithTheirErrorClass) {
  struct Case {
    int32_t code;
    int32_t state;
    int32_t errorClass;
    bool kept;
  } cases[] = {{0, kDownloadDone, 0, false},
               {5061, kDownloadFailed, 24, true},
               {5060, kDownloadFailed, 23, true},
               {1, kDownloadFailed, 25, true},
               {-7, kDownloadFailed, 25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A manager for each case, because the cases use one key and a failed record would carry over
    // to the next.
    CKeluFileTransferManager manager;
    manager.AddMessageFileTransfer(u"r", key_, 1000, kDirectionDownload, 0);
    manager.OnDownloadingProgress(u"r", 1000, 250);
    // 250 bytes in half a second give a speed of 500, and 250 of 1000 bytes give 25 percent.
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(500));
    manager.UpdateTransfers(&sink_);
    FileTransferProgress info;
    ASSERT_EQ(manager.GetTransferInfo(key_, &info), 1);
    EXPECT_EQ(info.state, kDownloadRunning);
    EXPECT_EQ(info.percent, 25);
    EXPECT_EQ(info.speed, 500u);
    MessageFileKey key;
    // The result call also hands back the message key, so the caller needs no lookup of its own by
    // request id.
    ASSERT_EQ(manager.OnTransferResultWithInfo(u"r", c.code, &key, nullptr), 1);
    EXPECT_EQ(key, key_);
    EXPECT_EQ(manager.OnTransferResult(u"r", c.code), 0);  // no longer active
    // Cleared so that values from the running state cannot pass for the result.
    info = {};
    // Success removes the record, while a failure keeps it so that its state and error class can
    // still be asked for.
    EXPECT_EQ(manager.GetTransferInfo(key_, &info), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(info.state, c.state);
      EXPECT_EQ(info.error_class, c.errorClass);
    }
  }
  FileTransferProgress info;
  manager_.AddFileTransfer(u"l", {nullptr, u"w", kDirectionDownload}, 10);
  EXPECT_EQ(manager_.GetTransferInfo({u"", u""}, &info), 0);  // keyless records are not found by an empty key
}

TEST_F(FileTransferManagerTest, RetryReusesTheRecordOfItsKey) {
  manager_.AddMessageFileTransfer(u"r1", key_, 1000, kDirectionUpload, 0);
  manager_.OnDownloadingProgress(u"r1", 1000, 400);
  Tick(1000);
  // The failure ends the request but leaves the record with its 400 bytes under the key.
  manager_.OnTransferResult(u"r1", 5061);
  EXPECT_EQ(manager_.HasUploads(), 0);
  manager_.AddMessageFileTransfer(u"r2", key_, 5, kDirectionDownload, 0);  // total and direction stay
  // The second request takes over the old record, so there is still one.
  EXPECT_EQ(manager_.GetRecordCount(), 1u);
  EXPECT_EQ(manager_.HasUploads(), 1);
  FileTransferProgress info;
  ASSERT_EQ(manager_.GetTransferInfo(key_, &info), 1);
  // Still an upload although the retry asked for a download, since the direction of the record
  // stays. The error class is cleared and the 400 bytes are kept.
  EXPECT_EQ(info.state, kUploadRunning);
  EXPECT_EQ(info.error_class, 0);
  EXPECT_EQ(info.done, 400u);
  Hux::CStringW id;
  uint32_t done = 0;
  // The cancel gives back the id of the retry, not that of the first request, along with the bytes
  // done.
  ASSERT_EQ(manager_.CancelTransferByKey(key_, &id, &done), 1);
  EXPECT_EQ(Text(id), "r2");
  EXPECT_EQ(done, 400u);
  EXPECT_EQ(manager_.GetActiveCount(), 0u);
  // A cancelled transfer is no longer active, but its record stays until it is removed by key.
  ASSERT_EQ(manager_.GetTransferInfo(key_, &info), 1);
  EXPECT_EQ(info.state, kUploadCancelled);
  EXPECT_EQ(manager_.RemoveTransferByKey(key_, &id, &done), 1);
  EXPECT_EQ(manager_.GetRecordCount(), 0u);
}

TEST_F(FileTransferManagerTest, RefusesEmptyIdsIncompleteKeysAndDuplicates) {
  // Each of these four lacks something needed: a request id, the session half of the key, the
  // file's ids, or again a request id.
  manager_.AddMessageFileTransfer(u"", key_, 10, kDirectionDownload, 0);
  manager_.AddMessageFileTransfer(u"r", {u"m", u""}, 10, kDirectionDownload, 0);
  manager_.AddFileTransfer(u"r", {}, 10);
  manager_.AddPlainTransfer(u"");
  EXPECT_EQ(manager_.GetRecordCount(), 0u);
  manager_.AddPlainTransfer(u"r");
  // A request id is unique across the kinds of transfer, so this and the next two calls change
  // nothing.
  manager_.AddPlainTransfer(u"r");
  manager_.AddFileTransfer(u"r", {nullptr, u"w", kDirectionUpload}, 10);
  manager_.AddMessageFileTransfer(u"r", key_, 10, kDirectionDownload, 0);
  EXPECT_EQ(manager_.GetRecordCount(), 1u);
  EXPECT_EQ(manager_.RebindTransfer(u"x", key_, nullptr), 0);
  EXPECT_EQ(manager_.CancelTransferByKey({u"", u"s"}, nullptr, nullptr), 0);
  // Starts at 9 so that the 0 written for a transfer without progress can be told from an
  // untouched value.
  uint32_t done = 9;
  EXPECT_EQ(manager_.RemoveTransferByRequestId(u"nope", &done), 0);
  EXPECT_EQ(manager_.RemoveTransferByRequestId(u"r", &done), 1);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(manager_.GetRecordCount(), 0u);
}

TEST_F(FileTransferManagerTest, ClearCancelsEachActiveRequestOnce) {
  manager_.AddPlainTransfer(u"b");
  manager_.AddMessageFileTransfer(u"a", key_, 10, kDirectionUpload, 0);
  manager_.AddFileTransfer(u"c", {nullptr, u"w", kDirectionDownload}, 10);
  manager_.OnTransferResult(u"c", 1);  // failed: listed but not active
  // Left in the queue on purpose: no tick runs before the clear.
  manager_.OnDownloadingProgress(u"b", 10, 5);
  RecordingCancel cancel;
  manager_.Clear(&cancel);
  // Cancels go out in the order of the ids although b was added first. The failed c gets none
  // because its request is already over.
  EXPECT_EQ(cancel.calls, (Lines{"a 3", "b 3"}));
  EXPECT_EQ(manager_.GetRecordCount(), 0u);
  EXPECT_EQ(manager_.HasUploads(), 0);
  // Uses the old id again, so a leftover pair would be reported for the new transfer.
  manager_.AddPlainTransfer(u"b");
  Tick(1000);
  EXPECT_TRUE(sink_.Take().empty());  // the queued pair went with the clear
}

// Eight transfer threads report at once; the main thread drains the map once a second and sees
// exactly the latest pair of each request.
TEST_F(FileTransferManagerTest, ProgressFromEightThreadsReachesTheMainThreadOncePerSecond) {
  constexpr int kThreads = 8;
  constexpr uint32_t kTotal = 80000;
  for (int t = 0; t < kThreads; ++t) {
    manager_.AddPlainTransfer(Hux::IntToStringW(t));
  }
  for (int second = 1; second <= 3; ++second) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number and the second are captured by value, because the loop variable moves on
      // while the thread runs.
      threads.emplace_back([&, t, second] {
        const Hux::CStringW id = Hux::IntToStringW(t);
        for (uint32_t step = 1; step <= 1000; ++step) {
          // The value grows with each step and ends at step / 100 = 10, so the last report is the
          // highest and none counts as backwards.
          manager_.OnDownloadingProgress(id, kTotal, second * 10000.0 + t * 10 + step / 100.0);
        }
      });
    }
    // The messenger's tick drains once the second is over; the threads keep reporting meanwhile.
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(900));
    // The threads must be finished before the tick. Otherwise the queued pair might not be the
    // last one and the exact numbers below would fail.
    for (std::thread& thread : threads) thread.join();
    Tick(100);
    const Lines lines = sink_.Take();
    // One line per request, although each thread reported 1000 times.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
      // For thread 3 in second 2 this is 20000 + 30 + 10 = 20040 bytes, which is 25 percent of
      // 80000.
      const uint32_t done = second * 10000 + t * 10 + 10;
      // The average runs from when the transfer was added, not from the last tick: 20040 bytes
      // over 2 seconds give 10020.
      const uint32_t speed = done * 1000 / (second * 1000);
      EXPECT_EQ(lines[t], "plain " + std::to_string(t) + " " + std::to_string(done * 100 / kTotal) + " " +
                              std::to_string(done) + " " + std::to_string(speed));
    }
  }
}

}  // namespace
}  // namespace ns_kelu_messager
