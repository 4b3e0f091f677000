#pragma once
// Says on standard error why the chat session is not logged in: one line for each sign-in the chat server
// refused or could not take, and for each connection lost, so a user need not read the log for it.

#include <cstdint>
#include <iosfwd>
#include <string>

class ChatFailureReport {
 public:
  // `server` names the chat server in the lines ("127.0.0.1:5222", or the stand-in).
  static void SetServer(const std::string& server);
  // The messenger's login result (0 logged in; else the disconnect type); main thread.
  static void OnLoggedIn(int32_t code, std::ostream& err);
  // The line for a result, empty for 0; `wasLoggedIn`: the session had logged in since the last failure.
  static std::string Describe(int32_t code, bool wasLoggedIn, const std::string& server);

  // Set once the quit gives up what never went out: a send given up then ended with the quit.
  static void SetQuitting(bool quitting);
  // What the send of a message needs to be told apart.
  struct SendFailure {
    std::string chat;
    std::string localId;       // empty: nothing was stored
    int32_t code = 0;          // the UI's send result
    bool notMember = false;    // the room answered that the user is not a member
    bool chatLoggedIn = false;
    bool quitting = false;
  };
  // The line for a send that ended failed; empty for a result that is no failure.
  static std::string DescribeSend(const SendFailure& failure);
  // Prints the line of a failed send result; main thread.
  static void OnSendResult(SendFailure failure, std::ostream& err);
};
