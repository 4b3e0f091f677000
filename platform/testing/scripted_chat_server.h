#pragma once
// The in-process stand-in chat server for a host without a real one: every XMPP client the module makes is
// a FakeXmppClient that follows a ChatScript. A client's login ends as the script says; once it is logged in
// the roster arrives, then the presences, then each message at its time, all inside the client's Process
// as a real client reports them. Each chat message the user sends is answered by the script's outbound
// rule for its recipient: the server's acknowledgement at the next tick, the recipient's reply at its time.
// A directory search is answered at the next tick with the script's rooms that match it.
// The clients share the script's roster, indexed once as the script is read, and record only the calls the
// server reads (logins and searches), so a large roster or a long sign-in costs the stand-in no copies.
// Messages travel as stanzas through the codec. What happens prints as "xmpp <event> ..." lines (never a
// password).
//
// Runs on the thread whose message loop it was started on; Start needs that loop. It looks every 50 ms while its
// clients are active (loop work) and at its script's times, and sleeps in between.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat_script.h"
#include "fake_xmpp_client.h"
#include "hux/timer.h"

namespace hux_test {

class ScriptedChatServer : public Hux::CTimer {
 public:
  // Installs the stand-in as the XMPP client factory (until destroyed) with an empty script.
  explicit ScriptedChatServer(std::ostream& out);
  ~ScriptedChatServer() override;

  // Replaces the script; false with `error` saying why (the script then stays as it was).
  bool LoadText(std::string_view json, std::string* error);
  // Starts watching the clients on the calling thread's loop; false without a loop.
  bool Start();

  FakeXmppClientFactory& factory() { return factory_; }
  // Called by the timer; public so a test can step it with its own tick.
  void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t timerId, uint32_t tickMs) override;

 private:
  static constexpr unsigned int kPeriodMs = 50;
  // With nothing scripted to come, only its clients' activity (loop work) brings the next look.
  static constexpr int64_t kIdleMicros = int64_t{3600} * 1000 * 1000;

  void Tick(uint32_t tickMs);
  // When the script next has something to send, from `tickMs` on; kIdleMicros when nothing.
  int64_t NextDueMicros(uint32_t tickMs) const;

  void Script(FakeXmppClient& client) const;
  void Begin(FakeXmppClient& client);
  void Deliver(FakeXmppClient& client, const ChatScript::Message& message, size_t index);
  void Answer(FakeXmppClient& client, uint32_t tickMs);
  void AnswerSearches(FakeXmppClient& client);

  struct Reply {
    uint32_t dueTick = 0;
    ChatScript::Message message;
  };

  std::ostream& out_;
  ChatScript script_;  // its roster moved to roster_
  // Made once per script and shared by every client and every login: a client's roster answers and the
  // roster sent at a login are read from it, never copied per client.
  std::shared_ptr<const FakeXmppClient::Roster> roster_;
  FakeXmppClientFactory factory_;
  // The client being fed (the first to log in), whether it is logged in now and since when, what is sent,
  // and how many logins each client made (each is reported once).
  FakeXmppClient* fed_ = nullptr;
  bool feeding_ = false;
  uint32_t loggedInAt_ = 0;
  size_t nextPresence_ = 0;
  size_t nextMessage_ = 0;
  std::map<FakeXmppClient*, int> loginsSeen_;
  // Sends of the fed client already answered, and replies waiting for their time (named in order).
  size_t sendsSeen_ = 0;
  std::vector<Reply> replies_;
  size_t repliesSent_ = 0;
  // Calls of the fed client already looked at for directory searches.
  size_t callsSeen_ = 0;
};

}  // namespace hux_test
