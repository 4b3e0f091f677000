#pragma once
// --chat-server HOST:PORT and --chat-ca FILE: the real chat client instead of none.

#include <iosfwd>
#include <memory>
#include <string>

#include "qvx_xmpp/strophe_client_factory.h"

class ChatServerOption {
 public:
  ~ChatServerOption();
  // Takes the option at argv[*i] (and its value) when it is one of ours; false with a message in
  // *error for a bad value. *taken says whether the option was ours.
  bool Parse(int argc, char** argv, int* i, bool* taken, std::string* error);
  // Installs the factory when a server was named, and says so.
  void Install(std::ostream& out);

 private:
  qvx_xmpp::StropheClientSettings settings_;
  bool named_ = false;
  std::unique_ptr<qvx_xmpp::StropheClientFactory> factory_;
};
