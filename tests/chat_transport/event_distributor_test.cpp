/*
 * Checks that the message and file event distributors pass each event once to every registered
 * listener and answer 0 themselves. Recording listeners write what they hear to a log, and
 * comparing the whole log shows order, arguments and repeats together. For messages, listeners
 * share one log, which makes their order visible; it also covers a listener whose answer the
 * caller supplies and listeners removed while an event is being delivered. For file events, each
 * listener has its own log, and rows are followed by address.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat_transport/file_event_distributor.h"
#include "chat_transport/msg_event_distributor.h"

namespace ns_kelu_messager {
namespace {

// Appends "<name>:<operation>" for each call to a shared log.
class RecordingMsgListener : public IMSGEventListener {
 public:
  // The log is borrowed and must outlive the listener. Several listeners given the same log show
  // the order among them.
  RecordingMsgListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  int32_t OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) override {
    return Log("0", jid, value);
  }
  int32_t OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) override {
    return Log("1", jid, value);
  }
  int32_t OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) override { return Log("2", jid, value); }
  // Packs both flags into one number: incoming 1 and inGroup 0 give 10, incoming 0 and inGroup 1
  // give 1.
  int32_t OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) override {
    return Log("3", jid, incoming * 10 + inGroup);
  }
  int32_t OnContactInteraction(const Hux::CStringW& jid, int32_t type) override { return Log("4", jid, type); }

 private:
  // Logs the length of the jid, not its text: listener a hearing operation 1 for "jj" with value 2
  // writes "a:1:2:2".
  int32_t Log(const char* op, const Hux::CStringW& jid, int32_t value) {
    log_->push_back(name_ + ":" + op + ":" + std::to_string(jid.GetLength()) + ":" + std::to_string(value));
    return 7;  // the distributor answers 0 whatever listeners answer
  }
  std::string name_;
  std::vector<std::string>* log_;
};

class RecordingFileListener : public IFileEventListener {
 public:
  explicit RecordingFileListener(std::vector<std::string>* log) : log_(log) {}
  int32_t OnFileInfoAdded(const FileInfoRow& row) override { return Row("1", &row); }
  int32_t OnFileInfoUpdated(const FileInfoRow& row) override { return Row("2", &row); }
  int32_t OnFileInfoDeleted(const FileInfoRow& row) override { return Row("3", &row); }
  int32_t OnFileListEntryRemoved(const Hux::CStringW& id) override { return Id("4", id); }
  int32_t OnFileShareAdded(const FileShareRow& row) override { return Row("5", &row); }
  int32_t OnFileShareUpdated(const FileShareRow& row) override { return Row("6", &row); }
  int32_t OnDownloadInfoSaved(const Hux::CStringW& id) override { return Id("7", id); }
  int32_t OnShareInfoSaved(const Hux::CStringW& id) override { return Id("8", id); }
  int32_t OnShareInfoRemoved(const Hux::CStringW& id) override { return Id("9", id); }
  int32_t OnDownloadInfoRemoved(const Hux::CStringW& id) override { return Id("10", id); }

  // Kept for comparing addresses only; it is never read through.
  const void* lastRow = nullptr;

 private:
  // Answers 1 so that a distributor passing on a listener's answer would be noticed, since the
  // tests expect 0.
  int32_t Row(const char* op, const void* row) {
    lastRow = row;
    log_->push_back(op);
    return 1;
  }
  // Logs the operation and the length of the id: "w22" under operation 7 becomes "7:3".
  int32_t Id(const char* op, const Hux::CStringW& id) {
    log_->push_back(std::string(op) + ":" + std::to_string(id.GetLength()));
    return 1;
  }
  std::vector<std::string>* log_;
};

TEST(EventDistributorTest, EachListenerHearsEveryEventOnceInAddressOrder) {
  std::vector<std::string> log;
  // Array elements have rising addresses. Adding b before a below therefore shows that delivery
  // does not follow the order of registration.
  RecordingMsgListener pair[2] = {{"a", &log}, {"b", &log}};  // a has the lower address
  CMSGEventDistributor d;
  d.AddListener(&pair[1]);
  d.AddListener(&pair[0]);
  d.AddListener(&pair[1]);  // repeated
  d.AddListener(nullptr);
  // A distributor is a listener too. If it registered itself, each event would call back into it
  // without end.
  d.AddListener(&d);  // itself
  EXPECT_EQ(d.GetListenerCount(), 2u);

  EXPECT_EQ(d.OnContactGroupMembershipChanged(u"j", 1), 0);
  EXPECT_EQ(d.OnDirectoryMembershipChanged(u"jj", 2), 0);
  EXPECT_EQ(d.OnSharedGroupChanged(u"j", 3), 0);
  EXPECT_EQ(d.OnMessageExchanged(u"j", 1, 0), 0);
  EXPECT_EQ(d.OnContactInteraction(u"j", 2), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a:0:1:1", "b:0:1:1", "a:1:2:2", "b:1:2:2", "a:2:1:3", "b:2:1:3", "a:3:1:10",
                                           "b:3:1:10", "a:4:1:2", "b:4:1:2"}));

  log.clear();
  // Removing null right after this must change nothing: b still hears the next event.
  d.RemoveListener(&pair[0]);
  d.RemoveListener(nullptr);
  d.OnContactInteraction(u"j", 5);
  EXPECT_EQ(log, (std::vector<std::string>{"b:4:1:5"}));

  log.clear();
  // With no listeners left an event still answers 0.
  d.Clear();
  EXPECT_EQ(d.OnContactInteraction(u"j", 5), 0);
  EXPECT_TRUE(log.empty());
}

// The caller answers for one listener itself: that one is not called, the others hear the event in their order, and
// the answer comes in that one's place; a listener not registered is not answered for.
TEST(EventDistributorTest, AMessageExchangedMayBeAnsweredForOneListener) {
  std::vector<std::string> log;
  RecordingMsgListener three[3] = {{"a", &log}, {"b", &log}, {"c", &log}};
  CMSGEventDistributor d;
  for (auto& listener : three) d.AddListener(&listener);
  auto answer = [&] { log.push_back("answered"); };
  // The callback runs at b's turn, between a and c, and b itself writes nothing.
  d.OnMessageExchangedVia(u"jj", 0, 1, &three[1], answer);
  EXPECT_EQ(log, (std::vector<std::string>{"a:3:2:1", "answered", "c:3:2:1"}));

  log.clear();
  // Once b is no longer registered the same call must not run the callback, so "answered" does not
  // appear.
  d.RemoveListener(&three[1]);
  d.OnMessageExchangedVia(u"jj", 1, 0, &three[1], answer);
  EXPECT_EQ(log, (std::vector<std::string>{"a:3:2:10", "c:3:2:10"}));
}

// A few listeners and more than the pass copies on the stack.
TEST(EventDistributorTest, ListenerRemovedDuringDeliveryIsNotCalledAfterwards) {
  // The remover is added as well, so the distributor holds 3 or 13 listeners when the event is
  // sent.
  for (const size_t count : {2u, 12u}) {
    std::vector<std::string> log;
    CMSGEventDistributor d;
    std::vector<RecordingMsgListener> listeners;
    listeners.reserve(count);
    for (size_t i = 0; i < count; ++i) listeners.emplace_back(std::to_string(i), &log);
    // Unregisters all recorders from inside its own delivery. It needs d and victims set before
    // the first event, and it writes nothing to the log.
    struct Remover : IMSGEventListener {
      CMSGEventDistributor* d = nullptr;
      std::vector<IMSGEventListener*> victims;
      int32_t OnContactGroupMembershipChanged(const Hux::CStringW&, int32_t) override { return 0; }
      int32_t OnDirectoryMembershipChanged(const Hux::CStringW&, int32_t) override { return 0; }
      int32_t OnSharedGroupChanged(const Hux::CStringW&, int32_t) override { return 0; }
      int32_t OnMessageExchanged(const Hux::CStringW&, int32_t, int32_t) override { return 0; }
      int32_t OnContactInteraction(const Hux::CStringW&, int32_t) override {
        for (IMSGEventListener* v : victims) d->RemoveListener(v);
        return 0;
      }
    } remover;
    remover.d = &d;
    for (auto& listener : listeners) {
      remover.victims.push_back(&listener);
      d.AddListener(&listener);
    }
    d.AddListener(&remover);
    // Only the recorders visited before the remover hear the event.
    size_t before = 0;
    // The recorders lie in one block and the remover outside it, so this yields either 0 or count,
    // depending on where the two were placed. std::less is used because it orders unrelated
    // pointers reliably, which a plain < does not promise.
    for (IMSGEventListener* v : remover.victims) before += std::less<IMSGEventListener*>()(v, &remover) ? 1 : 0;
    d.OnContactInteraction(u"j", 1);
    EXPECT_EQ(log.size(), before) << count;
    // The one left is the remover, which did not take itself off the list.
    EXPECT_EQ(d.GetListenerCount(), 1u);
    // The next event reaches the one left, and only once.
    log.clear();
    d.OnContactInteraction(u"j", 1);
    // The remover logs nothing, so an empty log means that no removed recorder was called.
    EXPECT_TRUE(log.empty()) << count;
  }
}

TEST(EventDistributorTest, FileEventsReachEveryListenerOnce) {
  std::vector<std::string> logA, logB;
  RecordingFileListener a(&logA), b(&logB);
  CFileEventDistributor d;
  d.AddListener(&a);
  d.AddListener(&b);
  d.AddListener(&a);
  d.AddListener(nullptr);
  d.AddListener(&d);

  // Two variables give the two kinds of row different addresses, so lastRow shows which one was
  // handed on.
  int fileRowStorage = 0, shareRowStorage = 0;
  // The distributor only passes the row on; it never looks inside.
  const auto& fileRow = *reinterpret_cast<const FileInfoRow*>(&fileRowStorage);
  const auto& shareRow = *reinterpret_cast<const FileShareRow*>(&shareRowStorage);
  EXPECT_EQ(d.OnFileInfoAdded(fileRow), 0);
  // The same address proves that the listener got the caller's row and not a copy.
  EXPECT_EQ(a.lastRow, &fileRowStorage);
  d.OnFileInfoUpdated(fileRow);
  d.OnFileInfoDeleted(fileRow);
  d.OnFileListEntryRemoved(u"w1");
  d.OnFileShareAdded(shareRow);
  EXPECT_EQ(b.lastRow, &shareRowStorage);
  d.OnFileShareUpdated(shareRow);
  d.OnDownloadInfoSaved(u"w22");
  d.OnShareInfoSaved(u"w");
  d.OnShareInfoRemoved(u"w");
  EXPECT_EQ(d.OnDownloadInfoRemoved(u"w"), 0);
  // One entry per event although a was added twice. The number after a colon is the id's length,
  // as in "4:2" for "w1".
  const std::vector<std::string> expected{"1", "2", "3", "4:2", "5", "6", "7:3", "8:1", "9:1", "10:1"};
  EXPECT_EQ(logA, expected);
  EXPECT_EQ(logB, expected);

  CFileEventDistributor empty;
  EXPECT_EQ(empty.OnDownloadInfoSaved(u"w"), 0);
}

}  // namespace
}  // namespace ns_kelu_messager
