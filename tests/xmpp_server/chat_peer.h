#pragma once
// One account's client of the real chat server with sinks that write every event as a line.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvx_xmpp/sink_defaults.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "qvx_xmpp/xmpp_client.h"

namespace xmpp_server_test {

class ChatPeer {
 public:
  // A second peer of one account needs a resource of its own.
  ChatPeer(const qvx_xmpp::StropheClientSettings& settings, std::string jid, std::string password,
           std::string resource = "test");
  ~ChatPeer();

  // Starts the login; the result of IQVXXmppClient::Login.
  int32_t Login();
  qvx_xmpp::IQVXXmppClient& client() { return *client_; }
  qvx_xmpp::IQVXXmppIMMgr& im();
  qvx_xmpp::IQVXGroupChatMgr& groupChat();
  qvx_xmpp::IQVXXmppPresenceMgr& presence();
  qvx_xmpp::IQVXXmppBuddyListMgr& roster();

  const std::string& jid() const { return jid_; }
  const std::vector<std::string>& events() const { return events_; }
  bool Saw(const std::string& event) const;
  int CountOf(const std::string& event) const;
  // The last chat or room message record received.
  const qvx_xmpp::IMMessageParam& lastMessage() const { return lastMessage_; }
  void Note(std::string event);
  // Runs `call` inside the sink as it reports `event`: the client's state then is the state the event reports,
  // before a later stanza of the same read changes it.
  void WhenNoted(std::string event, std::function<void()> call);
  void KeepLastMessage(const qvx_xmpp::IMMessageParam& m) { lastMessage_ = m; }
  // The server time the client gave a message it sent when the server took it (as text), empty before.
  std::string TakenAt(const std::string& messageId) const;
  void KeepTakenAt(std::string messageId, std::string time) { takenAt_[std::move(messageId)] = std::move(time); }

 private:
  struct Sinks;
  std::string jid_;
  std::string password_;
  std::string resource_;
  std::unique_ptr<Sinks> sinks_;
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> client_;
  std::vector<std::string> events_;
  std::vector<std::pair<std::string, std::function<void()>>> hooks_;
  qvx_xmpp::IMMessageParam lastMessage_;
  std::map<std::string, std::string> takenAt_;
};

// The settings of a client of a test's server on loopback (prosody, or the scripted server): its port, its CA.
template <typename Server>
qvx_xmpp::StropheClientSettings LoopbackSettings(const Server& server) {
  qvx_xmpp::StropheClientSettings settings;
  settings.serverHost = "127.0.0.1";
  settings.serverPort = server.port();
  settings.trustFile = server.CaFile();
  return settings;
}

// Pumps every peer until the condition holds or the time is over; false on time-out.
bool PumpUntil(const std::vector<ChatPeer*>& peers, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace xmpp_server_test
