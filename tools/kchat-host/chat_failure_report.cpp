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
