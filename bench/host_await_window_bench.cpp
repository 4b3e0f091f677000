// The host's memory beside the module's over a long session: the module receives 200,000 texts in one chat
// (the message memory bench's road) once alone and once with the host's part of each received message, which
// prints its line and keeps its text for "await msg" in a bounded window (ReceivedTexts). Goal: the host's part
// adds at most 5 MB to the module's resident set. Each side runs in a process of its own.
// Not a Google Benchmark: it ignores its arguments. Judged by scripts/bench.sh on the MB figure.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench/fresh_account_messenger.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"
#include "qvx_xmpp/stanza_codec.h"
#include "tools/kchat-host/received_texts.h"

namespace {

constexpr char16_t kMe[] = u"me@chat.example.com";
constexpr int kMessages = 200000;
constexpr double kGoalMb = 5;

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

double RssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The console: lines are written and not kept.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// What the host does with each received message: its line, and its text kept for "await msg".
class HostPart : public ns_kelu_messager::IKeluMessengerUISink {
 public:
  explicit HostPart(ns_kelu_messager::CKeluMessenger* messenger) : messenger_(messenger), out_(&null_) {}
  void OnNewMessage(const Hux::CStringW& session, const Hux::CStringW& from, const Hux::CStringW& id) override {
    ns_kelu_messager::IKeluMessage* message = messenger_->GetMessageContainer()->GetCachedMessageAdapter(session, id);
    if (!message) return;
    const std::string text = Hux::Utf16ToUtf8(message->GetBodyText().view());
    out_ << "host: received " << Hux::Utf16ToUtf8(from.view()) << " \"" << text << "\"" << std::endl;
    texts_.Keep(text);
  }

 private:
  ns_kelu_messager::CKeluMessenger* messenger_;
  NullBuffer null_;
  std::ostream out_;
  ReceivedTexts texts_;
};

// In the child: signs in, receives the messages, writes "<signed-in MB> <after MB>" to fd.
[[noreturn]] void RunSide(bool withHost, int fd) {
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  loop->BindToCurrentThread();
  double before = 0, after = 0;
  {
    bench::FreshAccountMessenger road(kMe);
    HostPart host(road.messenger.get());
    if (withHost) static_cast<ns_kelu_messager::IKeluMessenger*>(road.messenger.get())->SetMsgUI(&host);
    ns_kelu_messager::CKeluMMXmppWrapper* session = road.messenger->GetXmppWrapper();
    const Hux::CStringW serverTime = Wide(std::to_string(Hux::Time::Now().ToTimeT() * 1000));
    loop->RunPendingTasks();
    before = RssMb();
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(bench::ChatStanza(i, 1, kMe), &r) != qvx_xmpp::StanzaError::kNone)
        std::abort();
      r.serverTimeText = Wide(std::to_string(1700000000000LL + i));
      r.serverTimeValue = serverTime;
      session->OnIMMessage(r);
      loop->RunPendingTasks();
      if (i % 1000 == 999 && road.client()) road.client()->ForgetCalls();
    }
    after = RssMb();
    static_cast<ns_kelu_messager::IKeluMessenger*>(road.messenger.get())->SetMsgUI(nullptr);
  }
  const std::string line = std::to_string(before) + " " + std::to_string(after) + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
  _exit(0);
}

// The growth in MB over the messages, or a negative value when the run failed.
double Measure(bool withHost) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    RunSide(withHost, pipeFds[1]);
  }
  close(pipeFds[1]);
  char buffer[256] = {};
  size_t got = 0;
  for (ssize_t n; got + 1 < sizeof buffer && (n = read(pipeFds[0], buffer + got, sizeof buffer - 1 - got)) > 0;)
    got += static_cast<size_t>(n);
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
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
