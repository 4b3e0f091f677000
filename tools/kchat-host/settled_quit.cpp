/*
 * Holds back the end of the main loop while the caller's counts say that messages are unsent or
 * unacknowledged. Begin sets two time limits, looks once, asks the chat to try at once when
 * something is unsent, and starts a timer on the main loop whose ticks look again. Every look goes
 * through QuitIfSettled, which may move the nearer limit, then either waits on or gives up what is
 * unsent, prints the outcome and posts the quit.
 */
#include "tools/kchat-host/settled_quit.h"

#include <algorithm>
#include <ostream>

#include "hux/message_loop.h"

namespace {
// How often the counts are looked at while waiting.
constexpr unsigned int kPollMs = 20;
}  // namespace

// A longest below grace is raised to it, so last_ does not fall before the first deadline_: a
// grace of 12 s with the default longest of 10 s gives 12 s for both.
SettledQuit::SettledQuit(std::ostream& out, std::ostream& err, Counts counts, std::chrono::milliseconds grace,
                         std::chrono::milliseconds longest)
    : out_(out), err_(err), counts_(std::move(counts)), grace_(grace), longest_(std::max(grace, longest)) {}

SettledQuit::~SettledQuit() {
  if (timer_) Hux::CMessageLoop::Main()->KillTimer(timer_);
}

void SettledQuit::Begin() {
  if (begun_) return;
  begun_ = true;
  const auto now = std::chrono::steady_clock::now();
  deadline_ = now + grace_;
  last_ = now + longest_;
  unsent_ = Ask(counts_.unsent);
  if (QuitIfSettled()) return;
  // Nothing brings the chat back for what never went out: it is given up now.
  if (Ask(counts_.unsent) > 0 && counts_.tryChatNow && !counts_.tryChatNow()) {
    deadline_ = std::chrono::steady_clock::now();
    QuitIfSettled();
    return;
  }
  if (const size_t inFlight = Ask(counts_.inFlight); inFlight > 0) {
    out_ << "host: quit: waiting up to " << grace_.count() / 1000.0 << " s for " << inFlight
         << " sent message(s) to be acknowledged" << std::endl;
  }
  if (const size_t unsent = Ask(counts_.unsent); unsent > 0) {
    out_ << "host: quit: waiting up to " << grace_.count() / 1000.0 << " s for the chat server to take " << unsent
         << " message(s) not sent yet" << std::endl;
  }
  timer_ = Hux::CMessageLoop::Main()->SetTimer(kPollMs, this);
  if (!timer_) {
    deadline_ = std::chrono::steady_clock::now();
    QuitIfSettled();
  }
}

void SettledQuit::OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) {
  if (!QuitIfSettled()) return;
  // Another tick would give up, print and post the quit a second time. The zero set next tells the
  // destructor that no timer is left to kill.
  Hux::CMessageLoop::Main()->KillTimer(timer_);
  timer_ = 0;
}

// With a grace of 3 s and a longest of 10 s, a message taken 2.5 s after the start and still
// unacknowledged moves the deadline from 3 s to 5.5 s; one taken at 8 s, during a login, moves it
// to 10 s and not to 11 s.
bool SettledQuit::QuitIfSettled() {
  const auto now = std::chrono::steady_clock::now();
  const size_t left = Ask(counts_.inFlight);
  const size_t unsent = Ask(counts_.unsent);
  // What the chat took meanwhile gets its own time to be acknowledged.
  if (unsent < unsent_ && left > 0) deadline_ = std::max(deadline_, std::min(now + grace_, last_));
  unsent_ = unsent;
  if (left + unsent > 0 && now < deadline_) return false;
  // Unacknowledged messages alone do not prolong the wait past the deadline; only unsent ones with
  // a login under way do, and no further than last_.
  if (unsent > 0 && now < last_ && counts_.chatLoggingIn && counts_.chatLoggingIn()) {
    if (!toldLogin_) {
      out_ << "host: quit: the chat is signing in again; waiting up to "
           << std::chrono::ceil<std::chrono::seconds>(last_ - now).count() << " s more for it" << std::endl;
      toldLogin_ = true;
    }
    return false;
  }
  if (left > 0) {
    out_ << "host: quit: " << left
         << " sent message(s) not acknowledged by the chat server; listed failed from now on (the server may still "
            "have taken them)"
         << std::endl;
  }
  // Ended here, while the UI still hears it: each one's own line comes from its failed send result.
  const size_t givenUp = unsent > 0 && counts_.giveUpUnsent ? counts_.giveUpUnsent() : 0;
  // The cap keeps the unsigned subtraction below from wrapping: 5 given up with 2 handed over
  // leaves 3 not sent.
  const size_t handedOver = givenUp > 0 ? std::min(givenUp, Ask(counts_.gaveUpHandedOver)) : 0;
  if (const size_t notSent = givenUp - handedOver; notSent > 0) {
    err_ << "host: quit: " << notSent << (notSent == 1 ? " message" : " messages") << " not sent ("
         << (counts_.whyUnsent ? counts_.whyUnsent() : std::string("the chat server was away")) << "); "
         << (notSent == 1 ? "it shows" : "they show") << " as failed" << std::endl;
  }
  if (handedOver > 0) {
    err_ << "host: quit: " << handedOver << (handedOver == 1 ? " message" : " messages")
         << " may have gone out before the link to the chat server was lost; "
         << (handedOver == 1 ? "it shows" : "they show") << " as failed until the next sign-in settles "
         << (handedOver == 1 ? "it" : "them") << std::endl;
  }
  // Sent and in the peer's hands, but not in this store: the user is told where they are.
  const size_t notStored = Ask(counts_.notStored);
  if (notStored > 0) {
    out_ << "host: quit: " << notStored
         << " sent message(s) the store refused are held in memory only; what it still refuses at the sign-out the "
            "next login takes from the chat server's archive"
         << std::endl;
  }
  Hux::PostQuitMessage(0);
  return true;
}
