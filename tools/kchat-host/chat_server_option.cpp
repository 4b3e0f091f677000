#include "tools/kchat-host/chat_server_option.h"

#include <unistd.h>

#include <ostream>

ChatServerOption::~ChatServerOption() {
  if (factory_ && qvx_xmpp::GetXmppClientFactory() == factory_.get()) {
    qvx_xmpp::HostInstallXmppClientFactory(nullptr);
  }
}

bool ChatServerOption::Parse(int argc, char** argv, int* i, bool* taken, std::string* error) {
  const std::string a = argv[*i];
  *taken = a == "--chat-server" || a == "--chat-ca";
  if (!*taken) return true;
  if (*i + 1 >= argc) {
    *error = a + " needs a value";
    return false;
  }
  const std::string value = argv[++*i];
  if (a == "--chat-server") {
    if (!qvx_xmpp::ParseChatServerAddress(value, &settings_)) {
      *error = "--chat-server wants HOST:PORT, not " + value;
      return false;
    }
    named_ = true;
    return true;
  }
  if (access(value.c_str(), R_OK) != 0) {
    *error = "--chat-ca: cannot read " + value;
    return false;
  }
  settings_.trustFile = value;
  return true;
}

void ChatServerOption::Install(std::ostream& out) {
  if (!named_) return;
  factory_ = std::make_unique<qvx_xmpp::StropheClientFactory>(settings_);
  qvx_xmpp::HostInstallXmppClientFactory(factory_.get());
  out << "host: chat server " << settings_.serverHost << ":" << settings_.serverPort << " (TLS verified"
      << (settings_.trustFile.empty() ? std::string(" against the system CAs") : " against " + settings_.trustFile)
      << ")" << std::endl;
}
