#pragma once
// A stock chat client over the XMPP library the product is built on (libstrophe), for the drain's goal baseline:
// written as a library user would, through its public API only. One context and connection, no logger, the
// stream's TLS mandatory and checked against the server's CA with no way past a refused certificate, stream
// management off (as the product sets them); libstrophe negotiates STARTTLS, SASL and the bind. A handler for
// <message> keeps each message's sender, id and body; the loop is libstrophe's own run (xmpp_run_once with a
// timeout: it waits on the socket, it does not spin). No bounds of its own on what the server sends. Any failure
// aborts the run.

#include <strophe.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

namespace bench {

class StropheChatReader {
 public:
  // The sender, id and body of one message, as the stream gave them (UTF-8).
  using OnMessage = std::function<void(const std::string& from, const std::string& id, const std::string& body)>;

  // Logs in to the local chat server at 127.0.0.1:`port` as `jid` (a full jid).
  StropheChatReader(int port, const std::string& caFile, const std::string& jid, const std::string& password) {
    static std::once_flag once;
    std::call_once(once, [] { xmpp_initialize(); });
    ctx_ = xmpp_ctx_new(nullptr, nullptr);
    conn_ = ctx_ ? xmpp_conn_new(ctx_) : nullptr;
    Require(conn_ != nullptr, "make the connection");
    xmpp_conn_set_jid(conn_, jid.c_str());
    xmpp_conn_set_pass(conn_, password.c_str());
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_cafile(conn_, caFile.c_str());
    Require(xmpp_connect_client(conn_, "127.0.0.1", static_cast<unsigned short>(port), &Connected, this) == XMPP_EOK,
            "connect");
    while (!connected_ && !ended_) xmpp_run_once(ctx_, kWaitMs);
    Require(connected_, "log in");
    xmpp_handler_add(conn_, &Message, nullptr, "message", nullptr, this);
  }
  ~StropheChatReader() {
    if (conn_) {
      if (connected_ && !ended_) {
        xmpp_disconnect(conn_);
        for (int i = 0; i < 100 && !ended_; ++i) xmpp_run_once(ctx_, kWaitMs);
      }
      xmpp_conn_release(conn_);
    }
    if (ctx_) xmpp_ctx_free(ctx_);
  }
  StropheChatReader(const StropheChatReader&) = delete;
  StropheChatReader& operator=(const StropheChatReader&) = delete;

  // Asks for the roster (the local server sends its burst on the answer).
  void RequestRoster() {
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", "roster1");
    xmpp_stanza_t* query = xmpp_stanza_new(ctx_);
    xmpp_stanza_set_name(query, "query");
    xmpp_stanza_set_ns(query, "jabber:iq:roster");
    xmpp_stanza_add_child(iq, query);
    xmpp_stanza_release(query);
    xmpp_send(conn_, iq);
    xmpp_stanza_release(iq);
  }

  // Runs the connection until `count` messages more were handed to `onMessage`.
  void ReadMessages(int count, OnMessage onMessage) {
    onMessage_ = std::move(onMessage);
    const int until = messages_ + count;
    while (messages_ < until && !ended_) xmpp_run_once(ctx_, kWaitMs);
    Require(messages_ >= until, "read the messages");
    onMessage_ = nullptr;
  }

 private:
  static constexpr unsigned long kWaitMs = 10;

  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "libstrophe chat reader: %s failed\n", what);
    std::abort();
  }

  static void Connected(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* data) {
    auto* self = static_cast<StropheChatReader*>(data);
    if (event == XMPP_CONN_CONNECT) {
      self->connected_ = true;
    } else {
      self->ended_ = true;
    }
  }

  static int Message(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data) {
    auto* self = static_cast<StropheChatReader*>(data);
    const char* from = xmpp_stanza_get_from(stanza);
    const char* id = xmpp_stanza_get_id(stanza);
    xmpp_stanza_t* bodyElement = xmpp_stanza_get_child_by_name(stanza, "body");
    char* body = bodyElement ? xmpp_stanza_get_text(bodyElement) : nullptr;
    if (from && id && body) {
      ++self->messages_;
      if (self->onMessage_) self->onMessage_(from, id, body);
    }
    if (body) xmpp_free(self->ctx_, body);
    return 1;  // keep the handler
  }

  xmpp_ctx_t* ctx_ = nullptr;
  xmpp_conn_t* conn_ = nullptr;
  bool connected_ = false;
  bool ended_ = false;
  int messages_ = 0;
  OnMessage onMessage_;
};

}  // namespace bench
