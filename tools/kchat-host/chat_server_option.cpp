#include "tools/kchat-host/chat_server_option.h"

#include <charconv>
#include <ostream>

#include "hux/data_dir.h"
#include "platform/testing/scripted_chat_server.h"
#include "tools/kchat-host/chat_failure_report.h"
#include "tools/kchat-host/option_file.h"

ChatServerOption::ChatServerOption() = default;

ChatServerOption::~ChatServerOption() {
  standIn_.reset();
  // The installed factory is a plain pointer into this object, so it is withdrawn before factory_
  // is freed. One that somebody else installed since is left in place.
  if (factory_ && qvx_xmpp::GetXmppClientFactory() == factory_.get()) {
    qvx_xmpp::HostInstallXmppClientFactory(nullptr);
  }
}

// An option of another kind returns true with *taken false. For one of these, *i is moved onto its
// value, so the caller's loop goes on after it; false means *error is set.
bool ChatServerOption::Parse(int argc, char** argv, int* i, bool* taken, std::string* error) {
  const std::string a = argv[*i];
  *taken = a == "--chat-server" || a == "--chat-ca" || a == "--xmpp-script" || a == "--chat-keepalive";
  if (!*taken) return true;
  if (*i + 1 >= argc) {
    *error = a + " needs a value";
    return false;
  }
  const std::string value = argv[++*i];
  if (a == "--xmpp-script") {
    scriptPath_ = value;
    return true;
  }
  if (a == "--chat-server") {
    if (!qvx_xmpp::ParseChatServerAddress(value, &settings_)) {
      *error = "--chat-server wants HOST:PORT, not " + value;
      return false;
    }
    named_ = true;
    return true;
  }
  if (a == "--chat-keepalive") {
    int seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole value must be digits that fit: "30s" stops before the end, "0" and "3601" are out
    // of range, and an overflow sets ec.
    if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 3600) {
      *error = "--chat-keepalive wants seconds from 1 to 3600, not " + value;
      return false;
    }
    settings_.keepAliveSeconds = seconds;
    return true;
  }
  // Refused now, not at the first login as "no chat server".
  if (std::string why; CountTrustFileCertificates(value, &why) == 0) {
    *error = "--chat-ca: " + why;
    return false;
  }
  settings_.trustFile = value;
  return true;
}

bool ChatServerOption::Install(std::ostream& out, std::string* error) {
  if (named_ && !scriptPath_.empty()) {
    *error = "--xmpp-script scripts the stand-in chat server and cannot go with --chat-server";
    return false;
  }
  if (!named_) {
    standIn_ = std::make_unique<hux_test::ScriptedChatServer>(out);
    if (!scriptPath_.empty()) {
      std::string text;
      const OptionFileRead read = ReadOptionFile(scriptPath_, hux_test::ChatScript::kMaxBytes, &text);
      if (read != OptionFileRead::kRead) *error = "the script " + OptionFileProblem(read, "1 MiB");
      // LoadText runs only on a script that was read, so the read problem set above is kept;
      // either message then gets the option and path put in front.
      if (read != OptionFileRead::kRead || !standIn_->LoadText(text, error)) {
        *error = "--xmpp-script " + scriptPath_ + ": " + *error;
        standIn_.reset();
        return false;
      }
    }
    if (!standIn_->Start()) {
      *error = "the chat stand-in needs the main loop";
      standIn_.reset();
      return false;
    }
    ChatFailureReport::SetServer("the chat stand-in");
    out << "host: chat stand-in" << (scriptPath_.empty() ? std::string() : " scripted by " + scriptPath_) << std::endl;
    return true;
  }
  // The client keeps each account's roster and its version in the data folder between runs.
  const std::string dataDir = Hux::GetDataDirectoryUtf8();
  // Without a data folder, or when the directory cannot be made, stateDir stays as it was and the
  // start goes on. This comes before the factory is built, as the factory takes its settings then.
  if (!dataDir.empty() && Hux::CreatePrivateDirectories(dataDir + "/chat-client")) {
    settings_.stateDir = dataDir + "/chat-client";
  }
  ChatFailureReport::SetServer(settings_.serverHost + ":" + std::to_string(settings_.serverPort));
  factory_ = std::make_unique<qvx_xmpp::StropheClientFactory>(settings_);
  qvx_xmpp::HostInstallXmppClientFactory(factory_.get());
  out << "host: chat server " << settings_.serverHost << ":" << settings_.serverPort << " (TLS verified"
      << (settings_.trustFile.empty() ? std::string(" against the system CAs") : " against " + settings_.trustFile)
      << ")" << std::endl;
  return true;
}
