#include "tools/kchat-host/settled_quit.h"

#include <ostream>

#include "hux/message_loop.h"

namespace {
// How often the count is looked at while waiting.
constexpr unsigned int kPollMs = 20;
}  // namespace

SettledQuit::SettledQuit(std::ostream& out, std::function<size_t()> inFlight, std::function<size_t()> notStored,
                         std::chrono::milliseconds grace)
    : out_(out), inFlight_(std::move(inFlight)), notStored_(std::move(notStored)), grace_(grace) {}

SettledQuit::~SettledQuit() {
  if (timer_) Hux::CMessageLoop::Main()->KillTimer(timer_);
}

void SettledQuit::Begin() {
  if (begun_) return;
  begun_ = true;
  deadline_ = std::chrono::steady_clock::now() + grace_;
  if (QuitIfSettled()) return;
  out_ << "host: quit: waiting up to " << grace_.count() / 1000.0 << " s for " << inFlight_()
       << " sent message(s) to be acknowledged" << std::endl;
  timer_ = Hux::CMessageLoop::Main()->SetTimer(kPollMs, this);
  if (!timer_) Hux::PostQuitMessage(0);
}

void SettledQuit::OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) {
  if (!QuitIfSettled()) return;
  Hux::CMessageLoop::Main()->KillTimer(timer_);
  timer_ = 0;
}

bool SettledQuit::QuitIfSettled() {
  const size_t left = inFlight_();
  if (left > 0 && std::chrono::steady_clock::now() < deadline_) return false;
  if (left > 0) {
    out_ << "host: quit: " << left
         << " sent message(s) not acknowledged by the chat server; listed failed from now on (the server may still "
            "have taken them)"
         << std::endl;
  }
  // Sent and in the peer's hands, but not in this store: the user is told where they are.
  const size_t notStored = notStored_ ? notStored_() : 0;
  if (notStored > 0) {
    out_ << "host: quit: " << notStored
         << " sent message(s) the store refused are held in memory only; what it still refuses at the sign-out the "
            "next login takes from the chat server's archive"
         << std::endl;
  }
  Hux::PostQuitMessage(0);
  return true;
}
