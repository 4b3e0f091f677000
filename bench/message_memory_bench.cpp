// The memory a signed-in messenger holds after it received many messages: the whole receive road (each
// stanza decoded, handed through the XMPP session to the messenger, stored in the account's database file),
// with the main loop's posted tasks run between two messages as the host's loop runs them. Each shape runs
// in a process of its own, which reports its resident set once signed in and after the last message.
// Goals: at most 40 MB above the signed-in figure after 50,000 messages in one chat, after 50,000 spread over
// 1,000 chats and after 200,000 in one chat; and from 50,000 to 200,000 in one chat at most 4 MB more (the
// 8 bytes a message the session's window of ids and the store's id filter keep, and allocator slack).
// The XMPP client double's records are dropped as the run goes: a real client keeps none.
// Not a Google Benchmark: it ignores its arguments. Judged by scripts/bench.sh on the MB figures.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/child_run.h"
#include "bench/fresh_account_messenger.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/message_loop.h"
#include "messenger/messenger.h"
#include "qvx_xmpp/stanza_codec.h"

namespace {

constexpr char16_t kMe[] = u"me@chat.example.com";
constexpr double kGoalMb = 40;
constexpr double kGrowthGoalMb = 4;

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

// In the child: signs in, receives the messages, answers "<signed-in MB> <after MB> <rows>".
std::string RunShape(int messages, int peers) {
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  loop->BindToCurrentThread();
  double before = 0, after = 0;
  int rows = 0;
  {
    bench::FreshAccountMessenger road(kMe);
    ns_kelu_messager::CKeluMMXmppWrapper* session = road.messenger->GetXmppWrapper();
    const Hux::CStringW serverTime = Wide(std::to_string(Hux::Time::Now().ToTimeT() * 1000));
    loop->RunPendingTasks();
    before = bench::RssMb();
    for (int i = 0; i < messages; ++i) {
      // Made one at a time, so that the stanzas themselves take no memory.
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(bench::ChatStanza(i, peers, kMe), &r) != qvx_xmpp::StanzaError::kNone)
        std::abort();
      r.serverTimeText = Wide(std::to_string(1700000000000LL + i));
      r.serverTimeValue = serverTime;
      session->OnIMMessage(r);
      loop->RunPendingTasks();
      // The client double records every receipt sent: what it keeps is no part of the messenger.
      if (i % 1000 == 999 && road.client()) road.client()->ForgetCalls();
    }
    after = bench::RssMb();
    rows = road.StoredRows();
  }
  return std::to_string(before) + " " + std::to_string(after) + " " + std::to_string(rows) + "\n";
}

// The growth in MB after `messages` over `peers` chats, or a negative value when the run failed.
double Measure(int messages, int peers, double* signedIn) {
  std::string reply;
  if (!bench::RunInChild([&] { return RunShape(messages, peers); }, &reply)) return -1;
  const char* buffer = reply.c_str();
  double before = 0, after = 0;
  int rows = 0;
  if (std::sscanf(buffer, "%lf %lf %d", &before, &after, &rows) != 3 || rows != messages) return -1;
  *signedIn = before;
  return after - before;
}

void Report(const char* what, double growth, double signedIn, double goal) {
  if (growth < 0) {
    std::printf("RSS growth after %s: not measured\n", what);
    return;
  }
  std::printf("RSS growth after %s: %.1f MB above the signed-in %.1f MB (goal <= %.0f)\n", what, growth, signedIn,
              goal);
}

}  // namespace

int main() {
  double signedIn = 0, signedIn2 = 0, signedIn3 = 0;
  const double oneChat = Measure(50000, 1, &signedIn);
  Report("50,000 messages in one chat", oneChat, signedIn, kGoalMb);
  const double spread = Measure(50000, 1000, &signedIn2);
  Report("50,000 messages over 1,000 chats", spread, signedIn2, kGoalMb);
  const double large = Measure(200000, 1, &signedIn3);
  Report("200,000 messages in one chat", large, signedIn3, kGoalMb);
  if (oneChat < 0 || large < 0) {
    std::printf("RSS growth from 50,000 to 200,000 messages in one chat: not measured\n");
  } else {
    std::printf("RSS growth from 50,000 to 200,000 messages in one chat: %.1f MB (%.1f and %.1f MB; goal <= %.0f)\n",
                large - oneChat, oneChat, large, kGrowthGoalMb);
  }
  return 0;
}
