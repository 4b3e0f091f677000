#include "tools/kchat-host/chat_failure_report.h"

#include <ostream>

namespace {

// The transport's disconnect types.
constexpr int32_t kCredentials = 1;
constexpr int32_t kConnection = 2;
constexpr int32_t kCertificate = 3;
constexpr int32_t kReplaced = 16;

std::string& Server() {
  static std::string server = "the chat server";
  return server;
}

bool& Quitting() {
  static bool quitting = false;
  return quitting;
}

// Why a send ended failed, by the UI's send result (the send codes of a send that stored nothing included).
std::string SendReason(const ChatFailureReport::SendFailure& f) {
  switch (f.code) {
    case 5003:
      return f.quitting ? "not sent before the quit (the chat server was away)"
                        : "given up after the resend window (10 s without the chat server)";
    case -1:
      if (f.notMember) return "not a member of the room";
      return f.chatLoggedIn ? "refused by the chat server" : "lost with the connection to the chat server";
    case 1:
      return "refused (the store refused it, or no file service)";
    case 3:
      return "not a contact (no chat holds it)";
    case 5:
      return "the message or its file is not known";
    case 13:
      return "no chat server (the chat session is stopping)";
    case 20:
      return "the file is empty";
    case 21:
      return "the file is larger than 512 MiB";
    case 30:
      return "end-to-end encryption is not ready for the chat";
    default:
      return "failed";
  }
}

bool& LoggedIn() {
  static bool loggedIn = false;
  return loggedIn;
}

}  // namespace

void ChatFailureReport::SetServer(const std::string& server) { Server() = server; }

std::string ChatFailureReport::Describe(int32_t code, bool wasLoggedIn, const std::string& server) {
  if (code == 0) return std::string();
  if (code == kReplaced) return "host: chat signed out: the same account signed in elsewhere with this device's name";
  if (code == kConnection && wasLoggedIn) {
    return "host: chat connection lost: " + server + " went away; signing in again by itself";
  }
  const std::string head = wasLoggedIn ? "host: chat connection lost: " : "host: chat sign-in failed: ";
  switch (code) {
    case kCredentials:
      return head + "the server refused the password";
    case kConnection:
      return head + "no chat server at " + server + " (or it closed the connection); trying again by itself";
    case kCertificate:
      return head + "the certificate of " + server + " is not trusted (see --chat-ca)";
    default:
      return head + "ended by the server (type " + std::to_string(code) + ")";
  }
}

void ChatFailureReport::OnLoggedIn(int32_t code, std::ostream& err) {
  const std::string line = Describe(code, LoggedIn(), Server());
  LoggedIn() = code == 0;
  if (!line.empty()) err << line << std::endl;
}

void ChatFailureReport::SetQuitting(bool quitting) { Quitting() = quitting; }

std::string ChatFailureReport::DescribeSend(const SendFailure& f) {
  if (f.code == 0) return std::string();
  std::string line = "host: not sent: " + f.chat + " " + (f.localId.empty() ? "-" : f.localId) + " " +
                     std::to_string(f.code) + ": " + SendReason(f);
  // A stored message can be sent again; one that stored nothing is written again.
  if (!f.localId.empty() && !f.notMember) line += "; shown failed (resend with: resume " + f.chat + " " + f.localId + ")";
  return line;
}

void ChatFailureReport::OnSendResult(SendFailure failure, std::ostream& err) {
  failure.quitting = Quitting();
  const std::string line = DescribeSend(failure);
  if (!line.empty()) err << line << std::endl;
}
