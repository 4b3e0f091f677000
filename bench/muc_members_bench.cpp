// A 1,000-member room: the group-chat manager's member replace and the apply of a full room answer
// (request, answer, members stored as buddies and as the group's list), each against plain containers
// doing the same work. Prints the ratios of median CPU times over five interleaved repetitions.
//
// Baselines:
// - The plain set rebuild: a std::set and an ordered vector of the same member jids (the member list
//   and its look-up set, with the same exact-match dedupe). It is the baseline of the member replace.
// - The plain apply: the set rebuild plus what the apply must also do per member: store it as a buddy
//   in a plain hash map (look-up by jid, then by the jid built from its user id and the domain, create
//   the unknown, compare the known), skipping the signed-in user. It is the baseline of the apply; the
//   ratio to the set rebuild alone is printed too.
// The store is wired to a session sink with a domain, as in the client, so each member takes both
// look-ups. No database is open on either side: row writes are not measured.
// Half the members change on every replace and every apply; the answers are built before the timing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/run_times.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/muc_mgr.h"
#include "fake_xmpp_client.h"
#include "hux/string_convert.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_data.h"
#include "tests/chat_transport/recording_mm_xmpp_sink.h"
#include "tests/messenger_store/store_fakes.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kMembers = 1000;
constexpr char16_t kRoom[] = u"bench@conference.chat.example";
constexpr char16_t kMe[] = u"me@chat.example";
constexpr char16_t kDomain[] = u"chat.example";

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
    storeSink.domain = kDomain;
    store.InitWithAccount(kMe, &storeSink, {}, {}, nullptr, nullptr);
    mgr.Init(&mucSink, session.get(), &store);
    mgr.SetAccount(kMe);
    store.AddOrUpdateGroup(kRoom, u"", u"Bench", u"1", 0, 0);
  }
  hux_test::FakeXmppClientFactory factory;
  chat_transport_test::RecordingMMXmppSink sink;
  NullMucSink mucSink;
  store_test::StoreSink storeSink;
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
  qvx_xmpp::RoomInfoParam answers[2];
  for (int k = 0; k < 2; ++k) {
    answers[k].room.roomJid = kRoom;
    answers[k].members = MakeMembers(k * kMembers / 2);
  }
  int i = 0;
  for (auto _ : state) {
    if (!f.mgr.RequestRoomInfo(kRoom, true)) {
      state.SkipWithError("request not sent");
      break;
    }
    qvx_xmpp::RoomInfoParam& answer = answers[i & 1];
    answer.requestId = f.client->calls().back().requestId;
    answer.room.version = Hux::CStringW(Hux::Utf8ToUtf16(std::to_string(i + 2)));
    ++i;
    f.mgr.OnRoomInfo(0, answer);
  }
  if (f.store.FindGroup(kRoom)->GetMemberCount() != kMembers) state.SkipWithError("apply lost members");
  if (state.iterations() > 1 && f.store.GetBuddyCount() != kMembers * 3 / 2) state.SkipWithError("apply lost buddies");
}

// The plain set rebuild: a set of the same member jids and their ordered list, rebuilt.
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

// What the plain apply keeps of a member buddy.
struct PlainBuddy {
  std::u16string jid, email, first;
  int secondState = 0;
};

// The plain apply: every member stored in a plain buddy map, then the set rebuild.
void BM_PlainApply(benchmark::State& state) {
  const std::vector<qvx_xmpp::RoomMemberParam> members[2] = {MakeMembers(0), MakeMembers(kMembers / 2)};
  const std::u16string me = kMe, domain = kDomain;
  std::unordered_map<std::u16string, PlainBuddy> buddies;
  std::u16string built;
  int i = 0;
  for (auto _ : state) {
    const std::vector<qvx_xmpp::RoomMemberParam>& answer = members[i++ & 1];
    for (const auto& m : answer) {
      const std::u16string& jid = m.jid.str();
      if (jid.empty() || jid == me) continue;
      auto it = buddies.find(jid);
      if (it == buddies.end() && !m.email.IsEmpty()) {
        built.assign(m.email.str()).append(1, u'@').append(domain);
        if (built != jid) it = buddies.find(built);
      }
      if (it == buddies.end()) {
        buddies.emplace(jid, PlainBuddy{jid, m.email.str(), m.firstName.str(), m.IsSpecial() ? 1 : 0});
      } else {
        PlainBuddy& known = it->second;
        const int secondState = m.IsSpecial() ? 1 : 0;
        if (known.jid != jid || (known.email.empty() && !m.email.IsEmpty()) || known.secondState != secondState) {
          known.jid = jid;
          if (known.email.empty()) known.email = m.email.str();
          known.secondState = secondState;
        }
      }
    }
    std::vector<Hux::CStringW> ordered = MemberJids(answer);
    std::set<Hux::CStringW> set(ordered.begin(), ordered.end());
    benchmark::DoNotOptimize(set);
    benchmark::DoNotOptimize(ordered);
  }
  if (state.iterations() > 1 && buddies.size() != kMembers * 3 / 2) state.SkipWithError("plain apply lost buddies");
}

BENCHMARK(BM_MemberReplace_Store)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_InfoApply_Manager)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_SetRebuild)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_PlainApply)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("1,000-member replace / plain set rebuild", "BM_MemberReplace_Store", "BM_SetRebuild", 1.5);
    reporter.PrintRatio("1,000-member room information apply / plain apply", "BM_InfoApply_Manager", "BM_PlainApply",
                        1.5);
  });
}
