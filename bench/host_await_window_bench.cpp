// The host's memory beside the module's over a long session: the module receives 200,000 texts in one chat
// (the message memory bench's road) once alone and once with the host's part of each received message beside it:
// its line printed and its text kept for "await msg" in the bounded window (ReceivedTexts). Goal: the host's part
// adds at most 5 MB to the module's resident set. Each side runs in a process of its own.
// Not a Google Benchmark: it ignores its arguments. Judged by scripts/bench.sh on the MB figure.

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench/child_run.h"
#include "bench/fresh_account_messenger.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "qvx_xmpp/stanza_codec.h"
#include "tools/kchat-host/received_texts.h"

namespace {

constexpr char16_t kMe[] = u"me@chat.example.com";
constexpr int kMessages = 200000;
constexpr double kGoalMb = 5;

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

// The console: lines are written and not kept.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// What the host does with each received message: its line, and its text kept for "await msg".
class HostPart {
 public:
  HostPart() : out_(&null_) {}
  void Note(const Hux::CStringW& from, const Hux::CStringW& body) {
    const std::string text = Hux::Utf16ToUtf8(body.view());
    out_ << "host: received " << Hux::Utf16ToUtf8(from.view()) << " \"" << text << "\"" << std::endl;
    texts_.Keep(text);
  }

 private:
  NullBuffer null_;
  std::ostream out_;
  ReceivedTexts texts_;
};

// In the child: signs in, receives the messages, answers "<signed-in MB> <after MB>".
std::string RunSide(bool withHost) {
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  loop->BindToCurrentThread();
  double before = 0, after = 0;
  {
    bench::FreshAccountMessenger road(kMe);
    HostPart host;
    ns_kelu_messager::CKeluMMXmppWrapper* session = road.messenger->GetXmppWrapper();
    const Hux::CStringW serverTime = Wide(std::to_string(Hux::Time::Now().ToTimeT() * 1000));
    loop->RunPendingTasks();
    before = bench::RssMb();
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(bench::ChatStanza(i, 1, kMe), &r) != qvx_xmpp::StanzaError::kNone)
        std::abort();
      r.serverTimeText = Wide(std::to_string(1700000000000LL + i));
      r.serverTimeValue = serverTime;
      session->OnIMMessage(r);
      loop->RunPendingTasks();
      if (withHost) host.Note(r.from, r.body);
      if (i % 1000 == 999 && road.client()) road.client()->ForgetCalls();
    }
    after = bench::RssMb();
  }
  return std::to_string(before) + " " + std::to_string(after) + "\n";
}

// The growth in MB over the messages, or a negative value when the run failed.
double Measure(bool withHost) {
  std::string reply;
  if (!bench::RunInChild([&] { return RunSide(withHost); }, &reply)) return -1;
  const char* buffer = reply.c_str();
  double before = 0, after = 0;
  if (std::sscanf(buffer, "%lf %lf", &before, &after) != 2) return -1;
  return after - before;
}

}  // namespace

int main() {
  const double module = Measure(false);
  const double withHost = Measure(true);
  if (module < 0 || withHost < 0) {
    std::printf("host's RSS above the module's over 200,000 received texts: not measured\n");
    return 0;
  }
  std::printf("host's RSS above the module's over 200,000 received texts: %.1f MB (module %.1f MB, with the host "
              "%.1f MB; goal <= %.0f)\n",
              withHost - module, module, withHost, kGoalMb);
  return 0;
}
