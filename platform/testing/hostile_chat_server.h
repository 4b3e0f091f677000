#pragma once
// A scripted chat server on loopback that speaks just enough XMPP (STARTTLS with a certificate from a
// CA made for the run, SASL PLAIN, bind, a roster holding bob@localhost and empty iq answers) to log a
// client in as alice@localhost, then attacks it once on its first connection (or, with kNone, sends a
// burst of stanzas once the roster is answered). Every later connection gets a sane session, so a
// client that survives can log in again.

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hux_test {

class HostileChatServer {
 public:
  enum class Attack { kNone, kEndlessStanza, kEntityExpansion, kDeepNesting, kInvalidUtf8, kPresenceFlood };
  static const char* Name(Attack attack);

  explicit HostileChatServer(Attack attack);
  // With kNone: what the first session sends once the roster is answered (before Start).
  void SetBurst(std::vector<std::string> stanzas) { burst_ = std::move(stanzas); }
  // The room answers the question for its features with an archive, and every read of that archive with these
  // messages (each forwarded under the read's query id), then ends the read complete (before Start).
  void SetRoomArchive(std::string room, std::vector<std::string> messages) {
    archiveRoom_ = std::move(room);
    roomArchive_ = std::move(messages);
  }
  // With kNone: messages sent one at a time once the roster is answered, each only after the client's delivery
  // receipt for the one before (a <received> naming its id), as a conversation arrives live; to the first session
  // that asks for the roster (before Start).
  void SetLive(std::vector<std::string> stanzas) { live_ = std::move(stanzas); }
  // The live messages whose receipt came.
  int liveReceipts() const { return liveReceipts_.load(); }
  // The items of every roster answer, as XML (before Start); bob@localhost's by default.
  void SetRosterItems(std::string items) { rosterItems_ = std::move(items); }
  // The first `count` iqs of each session after the bind are answered only `ms` later, as by a server still
  // busy with them; later iqs are answered at once (before Start).
  void SetSlowFirstAnswers(int count, int ms) {
    slowCount_ = count;
    slowMs_ = ms;
  }
  // Every ping (what a client sends after a message to learn the server took it) is answered only `ms` later
  // (before Start).
  void SetSlowPings(int ms) { slowPingMs_ = ms; }
  // The sessions' iqs in order: "got <id>" as each is read ("got <id> archive" for a query of the message
  // archive) and "answered <id>" as its answer is written.
  std::vector<std::string> IqLog() const;
  ~HostileChatServer();
  HostileChatServer(const HostileChatServer&) = delete;
  HostileChatServer& operator=(const HostileChatServer&) = delete;

  // Makes the CA and the server certificate for "localhost" and listens; false with a reason.
  bool Start(std::string* why);
  int port() const { return port_; }
  std::string CaFile() const { return dir_ + "/ca.pem"; }

  int logins() const { return logins_.load(); }           // binds answered
  bool attackOver() const { return attackOver_.load(); }  // the attacked connection has ended
  bool burstSent() const { return burstSent_.load(); }
  uint64_t attackBytes() const { return attackBytes_.load(); }    // hostile bytes the client took
  bool closedByClient() const { return closedByClient_.load(); }  // the client ended the attacked connection
  // CPU seconds the server's thread has used (0 before Start): a benchmark takes it off the process's.
  double ThreadCpuSeconds();

 private:
  class Connection;
  void Serve();
  void Session(int fd, bool attack);
  void RunAttack(Connection& c);

  Attack attack_;
  std::vector<std::string> burst_;
  std::vector<std::string> live_;
  std::atomic<int> liveReceipts_{0};
  bool liveTaken_ = false;  // the server's thread alone
  std::string rosterItems_ = "<item jid='bob@localhost' subscription='both'/>";
  std::string archiveRoom_;
  std::vector<std::string> roomArchive_;
  int slowCount_ = 0;
  int slowMs_ = 0;
  int slowPingMs_ = 0;
  mutable std::mutex iqLogLock_;
  std::vector<std::string> iqLog_;
  std::atomic<bool> burstSent_{false};
  std::string dir_;
  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> logins_{0};
  std::atomic<bool> attackOver_{false};
  std::atomic<uint64_t> attackBytes_{0};
  std::atomic<bool> closedByClient_{false};
};

}  // namespace hux_test
