#pragma once
// A prosody of its own for one test, started and stopped through scripts/chat-server.sh on a free
// loopback port in a scratch folder.

#include <string>
#include <vector>

namespace xmpp_server_test {

class LocalChatServer {
 public:
  LocalChatServer();
  ~LocalChatServer();
  LocalChatServer(const LocalChatServer&) = delete;
  LocalChatServer& operator=(const LocalChatServer&) = delete;

  // False with a reason when the server cannot run here (for a skip) or did not start.
  bool Start(std::string* why);
  // Whether rooms keep their own archive (the default) or only their recent history; taken at the next Start.
  void SetRoomArchive(bool keep) { roomArchive_ = keep; }
  bool Stop();
  // Ends the server at once (SIGKILL), as a crash would; Start again runs it on the same data.
  bool Kill();
  // Stops the running server in place (SIGSTOP) or lets it go on (SIGCONT): its sockets stay open and
  // silent, as a hung server's or a cut network's would.
  bool Freeze(bool frozen);
  // Makes two accounts on localhost each other's contacts (while both are signed out).
  bool Befriend(const std::string& a, const std::string& b);
  // Adds the account <user>@localhost with the password "<user>-pass" to the running server; an existing one
  // gets that password again, unless `replace` is false (then it is refused).
  bool Register(const std::string& user, bool replace = true);
  // Sets (an empty text: clears) the operator's end-to-end policy of <user>@localhost.
  bool SetE2EPolicy(const std::string& user, const std::string& text);
  // True when prosody is on this machine (or the script could install it).
  static bool ServerAvailable();
  // The python3 that has Debian's slixmpp (the stock client of the tests), or empty when none does.
  static std::string StockClientPython();

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string ServerLog() const;
  // Whether the server's archive of <user>@localhost holds a message with this body. A server killed while it
  // handles a message has written the sender's copy and may not have routed it to the recipient yet: a test
  // tells that loss of the server's from one of the client's by asking both archives.
  bool ArchiveHolds(const std::string& user, const std::string& body) const;

  // Runs a program with an argument vector; its exit status, or -1. Quiet drops its output.
  static int Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, bool quiet = false);

 private:
  int RunScript(const std::vector<std::string>& arguments);

  std::string dir_;
  int port_ = 0;
  int portLock_ = -1;  // holds port_ against other tests (see FreePort)
  bool running_ = false;
  bool roomArchive_ = true;
};

}  // namespace xmpp_server_test
