// A 1,000-member room: the group-chat manager's member replace and the apply of a full room answer
// (request, answer, members stored as buddies and as the group's list), against rebuilding a plain
// set of the same member jids. Prints both ratios.

#include <benchmark/benchmark.h>

#include "bench/run_times.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/muc_mgr.h"
#include "fake_xmpp_client.h"
#include "hux/string_convert.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_data.h"
#include "tests/chat_transport/recording_mm_xmpp_sink.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kMembers = 1000;
constexpr char16_t kRoom[] = u"bench@conference.chat.example";

class NullMucSink : public IMUCSink {
 public:
  void RefreshGroupSession(const Hux::CStringW&) override {}
  int32_t GetMyDisplayName(qvx_xmpp::RoomMemberParam*) override { return 0; }
  void OnGroupCreated(const qvx_xmpp::RoomInfoParam&, int32_t, const Hux::CStringW&, const Hux::CStringW&,
                      const Hux::Time&, int32_t, const std::vector<Hux::CStringW>&) override {}
  void OnGroupDeleteResult(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::Time&) override {}
  void OnGroupRenamed(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                      const Hux::Time&) override {}
  void OnGroupOptionsChanged(int32_t, const Hux::CStringW&, const Hux::CStringW&, uint32_t, uint32_t,
                             const Hux::Time&) override {}
  void OnGroupMembersChanged(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                             const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&,
                             const std::vector<qvx_xmpp::RoomMemberParam>&) override {}
  void OnGroupMemberEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                          const Hux::Time&) override {}
  void OnGroupMembersEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                           const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&) override {}
  void OnGroupGone(const Hux::CStringW&, const Hux::CStringW&, const Hux::Time&) override {}
  void OnGroupLeaveResult(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                          const Hux::Time&) override {}
  void OnGroupAdminsAdded(int32_t, const Hux::CStringW&, const Hux::CStringW&, const std::vector<Hux::CStringW>&,
                          const Hux::Time&) override {}
  void OnGroupHistoryCarriedOver(const Hux::CStringW&) override {}
  void OnGroupListChanged() override {}
  void OnRoomMessageStateChanged(const Hux::CStringW&, const Hux::CStringW&) override {}
  void OnPublicRoomsResult(const Hux::CStringW&, int32_t) override {}
  int32_t SendSessionRecord(const Hux::CStringW&, const Hux::CStringW&,
                            const std::vector<qvx_xmpp::BatchItem>&) override {
    return 0;
  }
  void SyncClearedHistory(CKeluChatSession*) override {}
};

std::vector<qvx_xmpp::RoomMemberParam> MakeMembers(int offset) {
  std::vector<qvx_xmpp::RoomMemberParam> members(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    const std::string n = std::to_string(i + offset);
    members[i].jid = Hux::CStringW(Hux::Utf8ToUtf16("member" + n + "@chat.example"));
    members[i].email = Hux::CStringW(Hux::Utf8ToUtf16("member" + n + "@mail.example"));
    members[i].firstName = Hux::CStringW(Hux::Utf8ToUtf16("Member " + n));
  }
  members[0].role = qvx_xmpp::RoomMemberParam::kRoleOwner;
  return members;
}

// A manager over an in-memory data store and a session logged in through the fake client.
struct Fixture {
  Fixture() {
    sink.answers["GetXmppServerAddress"] = 1;
    sink.answers["GetXmppLoginCredentials"] = 1;
    session = std::make_unique<CKeluMMXmppWrapper>();
    client = factory.last();
    session->SetSinks(&sink, &mgr);
    session->Login();
    session->OnTimer();
    mgr.Init(&mucSink, session.get(), &store);
    mgr.SetAccount(u"me@chat.example");
    store.AddOrUpdateGroup(kRoom, u"", u"Bench", u"1", 0, 0);
  }
  hux_test::FakeXmppClientFactory factory;
  chat_transport_test::RecordingMMXmppSink sink;
  NullMucSink mucSink;
  CKeluMessengerData store;
  CMUCMgr mgr;
  std::unique_ptr<CKeluMMXmppWrapper> session;
  hux_test::FakeXmppClient* client = nullptr;
};

// Half the members change on every replace.
void BM_MemberReplace_Store(benchmark::State& state) {
  Fixture f;
  const std::vector<Hux::CStringW> lists[2] = {MemberJids(MakeMembers(0)), MemberJids(MakeMembers(kMembers / 2))};
  int i = 0;
  for (auto _ : state) f.store.SetGroupMembers(kRoom, lists[i++ & 1], nullptr);
  if (f.store.FindGroup(kRoom)->GetMemberCount() != kMembers) state.SkipWithError("replace lost members");
}

void BM_InfoApply_Manager(benchmark::State& state) {
  Fixture f;
  const std::vector<qvx_xmpp::RoomMemberParam> members[2] = {MakeMembers(0), MakeMembers(kMembers / 2)};
  int i = 0;
  for (auto _ : state) {
    if (!f.mgr.RequestRoomInfo(kRoom, true)) {
      state.SkipWithError("request not sent");
      break;
    }
    qvx_xmpp::RoomInfoParam answer;
    answer.requestId = f.client->calls().back().requestId;
    answer.room.roomJid = kRoom;
    answer.room.version = Hux::CStringW(Hux::Utf8ToUtf16(std::to_string(i + 2)));
    answer.members = members[i++ & 1];
    f.mgr.OnRoomInfo(0, answer);
  }
  if (f.store.FindGroup(kRoom)->GetMemberCount() != kMembers) state.SkipWithError("apply lost members");
}

// The baseline: a plain set of the same member jids, rebuilt.
void BM_SetRebuild(benchmark::State& state) {
  const std::vector<Hux::CStringW> lists[2] = {MemberJids(MakeMembers(0)), MemberJids(MakeMembers(kMembers / 2))};
  int i = 0;
  for (auto _ : state) {
    std::set<Hux::CStringW> set(lists[i & 1].begin(), lists[i & 1].end());
    std::vector<Hux::CStringW> ordered(lists[i++ & 1]);
    benchmark::DoNotOptimize(set);
    benchmark::DoNotOptimize(ordered);
  }
}

BENCHMARK(BM_MemberReplace_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InfoApply_Manager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetRebuild)->Unit(benchmark::kMicrosecond);

class RatioReporter : public bench::RunTimes {
 public:
  void PrintRatio(const char* what, const std::string& ours, const std::string& base) const {
    auto a = times_.find(ours), b = times_.find(base);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("%s / plain set rebuild = %.2f\n", what, a->second / b->second);
  }

};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("1,000-member replace", "BM_MemberReplace_Store", "BM_SetRebuild");
    reporter.PrintRatio("1,000-member room information apply", "BM_InfoApply_Manager", "BM_SetRebuild");
  });
}
