#include "tools/kchat-host/chat_failure_report.h"

#include <ostream>
#include <set>
#include <utility>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/log.h"
#include "hux/message_loop.h"
#include "hux/time.h"
#include "tools/kchat-host/result_text.h"

namespace {

// The transport's disconnect types.
constexpr int32_t kCredentials = 1;
constexpr int32_t kConnection = 2;
constexpr int32_t kCertificate = 3;
constexpr int32_t kReplaced = 16;
// What a listed cause names the chat server by.
constexpr char kServerInCause[] = "HOST:PORT";

struct LinkState {
  std::string server = "the chat server";
  bool loggedIn = false;         // logged in since the last failure
  int32_t failure = 0;           // the last failure, 0 once back
  int untold = 0;                // failures whose line is still to come
  bool triedBeforeTold = false;  // the session tried again before the failure's line came
};

LinkState& State() {
  static LinkState state;
  return state;
}

bool& Quitting() {
  static bool quitting = false;
  return quitting;
}

// The sends handed to the server whose answer the link lost, by chat and local id.
std::set<std::pair<std::string, std::string>>& HandedOver() {
  static std::set<std::pair<std::string, std::string>> handedOver;
  return handedOver;
}

size_t& QuitHandedOver() {
  static size_t count = 0;
  return count;
}

// Why a send ended failed, by the UI's send result (the send codes of a send that stored nothing included).
std::string SendReason(const ChatFailureReport::SendFailure& f) {
  switch (f.code) {
    case 5003:
      return f.quitting ? "not sent before the quit (" + ChatFailureReport::WhyNotSent() + ")"
                        : "given up after the resend window (10 s without the chat server)";
    case -1:
      if (f.notMember) return "not a member of the room";
      return f.chatLoggedIn ? "refused by the chat server" : "lost with the connection to the chat server";
    default:
      // A send that stored nothing: the cause the results table gives its code, so both read alike.
      return CauseOf(CodeFamily::kSend, f.code);
  }
}

// The line on standard error, and the same in the log without its "host: " head.
void Tell(const std::string& line, Hux::LogLevel level, std::ostream& err) {
  err << line << std::endl;
  constexpr char kHead[] = "host: ";
  Hux::LogLine(level, "chat", line.rfind(kHead, 0) == 0 ? line.substr(sizeof kHead - 1) : line);
}

// The seconds until the session tries again by itself, or kNoRetry.
int NextTrySeconds(int32_t code, const ns_kelu_messager::CKeluMMXmppWrapper& link) {
  if (code == kReplaced || link.reloginDisabled() || link.IsBlocked() || link.lastAttempt().is_null()) {
    return ChatFailureReport::kNoRetry;
  }
  const int64_t since = (Hux::Time::Now() - link.lastAttempt()).InSeconds();
  const int64_t left = link.delaySeconds() - since;
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void ChatFailureReport::SetServer(const std::string& server) { State().server = server; }

std::string ChatFailureReport::Reason(int32_t code, const std::string& server) {
  for (const ResultCode& known : ResultCodes()) {
    if (known.family != CodeFamily::kChatLogin || known.code != code) continue;
    std::string reason = known.cause;
    if (const size_t at = reason.find(kServerInCause); at != std::string::npos) {
      reason.replace(at, sizeof kServerInCause - 1, server);
    }
    return reason;
  }
  // A type no chat client here gives (the stand-in's script may name any).
  return "ended by the server (type " + std::to_string(code) + ")";
}

std::string ChatFailureReport::Describe(int32_t code, bool wasLoggedIn, const std::string& server, int nextTrySeconds) {
  if (code == 0) return std::string();
  const std::string next = nextTrySeconds == kNoRetry     ? "; no further try by itself"
                           : nextTrySeconds == kTryingNow ? "; trying again now"
                                                          : "; next try in " + std::to_string(nextTrySeconds) + " s";
  if (code == kReplaced) return "host: chat signed out: " + Reason(code, server) + next;
  if (code == kConnection && wasLoggedIn) return "host: chat connection lost: " + server + " went away" + next;
  return (wasLoggedIn ? "host: chat connection lost: " : "host: chat sign-in failed: ") + Reason(code, server) + next;
}

void ChatFailureReport::OnLoggedIn(int32_t code, const LinkGetter& link, std::ostream& err) {
  LinkState& state = State();
  if (code == 0) {
    if (state.failure != 0) Tell("host: chat connection back: signed in to " + state.server, Hux::LogLevel::kInfo, err);
    state.loggedIn = true;
    state.failure = 0;
    return;
  }
  const bool wasLoggedIn = state.loggedIn;
  state.loggedIn = false;
  state.failure = code;
  ++state.untold;
  // The session records its last attempt and delay after telling the failure: they are read once it returns.
  // A try it makes at once (in the same tick) is said on the failure's line.
  Hux::PostTask([code, wasLoggedIn, link, &err] {
    LinkState& now = State();
    --now.untold;
    const ns_kelu_messager::CKeluMMXmppWrapper* session = link ? link() : nullptr;
    int next = session ? NextTrySeconds(code, *session) : kNoRetry;
    if (now.triedBeforeTold) next = kTryingNow;
    now.triedBeforeTold = false;
    Tell(Describe(code, wasLoggedIn, now.server, next), Hux::LogLevel::kWarning, err);
  });
}

void ChatFailureReport::OnLoginStarted(std::ostream& err) {
  LinkState& state = State();
  if (state.untold > 0) {
    state.triedBeforeTold = true;
  } else if (state.failure != 0) {
    Tell("host: chat: trying again", Hux::LogLevel::kInfo, err);
  }
}

std::string ChatFailureReport::WhyWaiting() {
  const LinkState& state = State();
  return state.failure == 0 ? std::string() : Reason(state.failure, state.server);
}

void ChatFailureReport::SetQuitting(bool quitting) { Quitting() = quitting; }

void ChatFailureReport::NoteHandedOver(const std::string& chat, const std::string& localId) {
  if (!localId.empty()) HandedOver().emplace(chat, localId);
}

void ChatFailureReport::NoteSent(const std::string& chat, const std::string& localId) {
  HandedOver().erase({chat, localId});
}

size_t ChatFailureReport::QuitGaveUpHandedOver() { return QuitHandedOver(); }

std::string ChatFailureReport::WhyNotSent() {
  const LinkState& state = State();
  if (state.loggedIn) return "the upload had not finished";
  switch (state.failure) {
    case 0:
      return "the chat had not signed in yet";
    case kCredentials:
    case kCertificate:
    case kReplaced:
      return Reason(state.failure, state.server);
    default:
      return "the chat server was away";
  }
}

std::string ChatFailureReport::DescribeSend(const SendFailure& f) {
  if (f.code == 0) return std::string();
  const std::string head = f.chat + " " + (f.localId.empty() ? "-" : f.localId) + " " + std::to_string(f.code);
  // Only the archive can tell whether the server took it; the next sign-in's catch-up reads it.
  if (f.handedOver) {
    return "host: may have gone out: " + head +
           ": the link to the chat server was lost before its answer; the next sign-in settles it (sent once the "
           "server's archive shows it, else resend with: resume " +
           f.chat + " " + f.localId + ")";
  }
  std::string line = "host: not sent: " + head + ": " + SendReason(f);
  // A stored message can be sent again; one that stored nothing is written again.
  if (!f.localId.empty() && !f.notMember)
    line += "; shown failed (resend with: resume " + f.chat + " " + f.localId + ")";
  return line;
}

void ChatFailureReport::OnSendResult(SendFailure failure, std::ostream& err) {
  failure.quitting = Quitting();
  failure.handedOver = !failure.localId.empty() && HandedOver().count({failure.chat, failure.localId}) > 0;
  if (failure.quitting && failure.handedOver) ++QuitHandedOver();
  const std::string line = DescribeSend(failure);
  if (!line.empty()) err << line << std::endl;
}
