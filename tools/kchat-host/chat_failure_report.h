#pragma once
// Tells the chat link's state on standard error and in the log, so a user need not guess it: each sign-in the
// chat server refused or could not take and each connection lost (with why and when the next try comes), each
// try the session makes by itself, and the link back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace ns_kelu_messager {
class CKeluMMXmppWrapper;
}

class ChatFailureReport {
 public:
  // `server` names the chat server in the lines ("127.0.0.1:5222", or the stand-in).
  static void SetServer(const std::string& server);
  // The messenger's login result (0 logged in; else the disconnect type); `link` gives the session that had it;
  // main thread. A failure's line is said once the session has chosen its next try (a task after this call).
  using LinkGetter = std::function<const ns_kelu_messager::CKeluMMXmppWrapper*()>;
  static void OnLoggedIn(int32_t code, const LinkGetter& link, std::ostream& err);
  // The session starts a login: said once a failure was told. Main thread.
  static void OnLoginStarted(std::ostream& err);
  // Why a text sent now waits (the link is down and a failure was told), or empty; main thread.
  static std::string WhyWaiting();

  // What comes after a failure: the seconds to the next try, kTryingNow when it already began, or kNoRetry when
  // the session makes none by itself.
  static constexpr int kNoRetry = -1;
  static constexpr int kTryingNow = -2;
  // The line for a result, empty for 0; `wasLoggedIn`: the session had logged in since the last failure.
  static std::string Describe(int32_t code, bool wasLoggedIn, const std::string& server, int nextTrySeconds);
  // The reason alone, as a waiting send gives it.
  static std::string Reason(int32_t code, const std::string& server);

  // Set once the quit gives up what never went out: a send given up then ended with the quit.
  static void SetQuitting(bool quitting);
  // The message was handed to the chat server and the link was lost before its answer: the server may have it, so
  // an end failed later says so rather than "not sent". `sent`: it ended sent after all (forgotten again).
  static void NoteHandedOver(const std::string& chat, const std::string& localId);
  static void NoteSent(const std::string& chat, const std::string& localId);
  // How many of the sends the quit gave up may have gone out (handed over before the link was lost).
  static size_t QuitGaveUpHandedOver();
  // Why what never went out did not (the chat server away, the password refused, an upload unfinished); main
  // thread.
  static std::string WhyNotSent();
  // What the send of a message needs to be told apart.
  struct SendFailure {
    std::string chat;
    std::string localId;       // empty: nothing was stored
    int32_t code = 0;          // the UI's send result
    bool notMember = false;    // the room answered that the user is not a member
    bool chatLoggedIn = false;
    bool quitting = false;
    bool handedOver = false;  // may have gone out: the link was lost before the server answered
  };
  // The line for a send that ended failed; empty for a result that is no failure.
  static std::string DescribeSend(const SendFailure& failure);
  // Prints the line of a failed send result; main thread.
  static void OnSendResult(SendFailure failure, std::ostream& err);
};
