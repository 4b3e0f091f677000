#include "strophe_client.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "hux/log.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "stream_read_hook.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {
namespace {

// libstrophe's certificate callback carries no user data; each client has a context of its own.
std::mutex g_clientsLock;
std::map<xmpp_ctx_t*, StropheClient*>& Clients() {
  static std::map<xmpp_ctx_t*, StropheClient*> clients;
  return clients;
}

std::string Utf8(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

// How long one Process may drain the connection before it hands the thread back to the host.
constexpr Hux::TimeDelta kDrainBudget = Hux::TimeDelta::FromMilliseconds(50);
// Runs spent at the end of a Process to send what its handlers queued.
constexpr int kFlushRuns = 4;
// How long a request held for the answers to the login's first requests waits at most.
constexpr Hux::TimeDelta kLoginHoldLimit = Hux::TimeDelta::FromSeconds(5);

StropheClient* ClientOf(xmpp_ctx_t* ctx) {
  std::lock_guard<std::mutex> lock(g_clientsLock);
  auto it = Clients().find(ctx);
  return it == Clients().end() ? nullptr : it->second;
}

// Writing to a socket the server closed raises SIGPIPE, which would end the host. It is held back on
// this thread while libstrophe writes and then dropped, without touching the process's handlers.
class ScopedSigpipeBlock {
 public:
  ScopedSigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~ScopedSigpipeBlock() {
    if (!wasPending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
  ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

}  // namespace

IQVXXmppClient* StropheClientFactory::CreateClient() { return new StropheClient(settings_); }

uint64_t StropheRunsForTesting(IQVXXmppClient* client) {
  auto* strophe = dynamic_cast<StropheClient*>(client);
  return strophe ? strophe->runs() : 0;
}

bool ParseChatServerAddress(const std::string& text, StropheClientSettings* settings) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  int port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, port);
  if (ec != std::errc() || end != last || port < 1 || port > 65535) return false;
  settings->serverHost = text.substr(0, colon);
  settings->serverPort = port;
  return true;
}

StropheClient::StropheClient(StropheClientSettings settings) : settings_(std::move(settings)) {
  static std::once_flag once;
  std::call_once(once, [] { xmpp_initialize(); });
  log_.handler = &StropheClient::LogHandler;
  log_.userdata = this;
  ctx_ = xmpp_ctx_new(nullptr, &log_);
  if (ctx_) {
    std::lock_guard<std::mutex> lock(g_clientsLock);
    Clients()[ctx_] = this;
  }
}

StropheClient::~StropheClient() {
  SaveRosterCacheIfDue();
  clientSink_ = nullptr;
  rosterSink_ = nullptr;
  presenceSink_ = nullptr;
  imSink_ = nullptr;
  groupSink_ = nullptr;
  userDisconnect_ = true;
  inRun_ = false;
  ReleaseConnection();
  ScopedSigpipeBlock noPipeSignal;
  for (xmpp_conn_t* conn : retired_) xmpp_conn_release(conn);
  if (ctx_) {
    {
      std::lock_guard<std::mutex> lock(g_clientsLock);
      Clients().erase(ctx_);
    }
    xmpp_ctx_free(ctx_);
  }
}

int32_t StropheClient::Process() {
  // Calls deferred by operations made outside Process (a failed connect, a fed stanza).
  std::vector<std::function<void()>> calls;
  calls.swap(deferred_);
  for (auto& call : calls) call();
  const bool readable = socketReadable_;
  socketReadable_ = false;
  if (ctx_ && conn_ && (readable || !Quiet())) {
    // A signed-in stream whose TLS writes carry MSG_NOSIGNAL needs no mask: four system calls a run saved.
    std::optional<ScopedSigpipeBlock> noPipeSignal;
    if (!loggedIn_ || !stream_ || !stream_->tlsWithoutSignal) noPipeSignal.emplace();
    inRun_ = true;
    // Read until nothing waits (or the budget is spent), not one buffer per tick: a backlog after a
    // reconnect is taken at the network's pace.
    const Hux::TimeTicks start = Hux::TimeTicks::Now();
    const std::shared_ptr<WatchedStream> stream = stream_;
    readLeft_ = false;
    // The sink in place at the start hears both ends, even if a handler replaces it.
    qvx_xmpp::IQVXXmppIMMgrSink* const burstSink = imSink_;
    if (burstSink) burstSink->OnInboundBurstBegin();
    for (;;) {
      const uint64_t before = stream ? stream->guard.bytesSeen() : 0;
      RunOnce();
      if (!conn_ || ended_ || !stream || stream_ != stream || stream->guard.bytesSeen() == before) break;
      if (!stream->lastReadFull && !DataWaiting()) break;
      if (Hux::TimeTicks::Now() - start >= kDrainBudget) {
        readLeft_ = true;
        break;
      }
    }
    // Before the flush below: what the burst's commit lets go (receipts) leaves in this run.
    if (burstSink && burstSink == imSink_) burstSink->OnInboundBurstEnd();
    if (conn_ && !ended_) SendHeldIqs();
    // libstrophe writes only at the start of a run: what the handlers queued (answers, receipts, the login's
    // requests) goes out now, not a tick later. A server that reads nothing leaves the rest to the next run.
    // Its queue length counts only our own stanzas, not its negotiation steps (TLS, SASL, bind), so while the
    // stream is negotiated one run is made regardless: each step would otherwise wait a tick.
    // A run also reads what came meanwhile, whose handlers queue answers in turn (a live chat's next message,
    // sent once the receipt of the one before came): while runs keep reading, they go on past kFlushRuns within
    // the drain's budget, so that the last answer is not left for the next tick.
    const bool negotiating = !loggedIn_;
    bool read = false;
    for (int run = 0; conn_ && !ended_ && (xmpp_conn_send_queue_len(conn_) > 0 || (negotiating && run == 0)) &&
                      (run < kFlushRuns || (read && Hux::TimeTicks::Now() - start < kDrainBudget));
         ++run) {
      const uint64_t before = stream && stream_ == stream ? stream->guard.bytesSeen() : 0;
      RunOnce();
      read = stream && stream_ == stream && stream->guard.bytesSeen() != before;
    }
    inRun_ = false;
  }
  if (ctx_ && conn_) KeepAlive();
  FlushPresence();
  SaveRosterCacheIfDue();
  if (ended_) ReleaseConnection();
  if (!readWatch_) StartReadWatch();
  if (!retired_.empty()) {
    ScopedSigpipeBlock noPipeSignal;
    for (xmpp_conn_t* conn : retired_) xmpp_conn_release(conn);
    retired_.clear();
  }
  // Work left for the next run keeps the host's ticks coming at their short period; quiet, they may sleep.
  if (ctx_ && conn_ && !Quiet()) Hux::CMessageLoop::Main()->NoteWork();
  return 0;
}

void StropheClient::RunOnce() {
  ++runs_;
  xmpp_run_once(ctx_, 0);
}

// Signed in with nothing left to read, write or send: a run of libstrophe would only poll the socket, and the
// loop's watch of it brings the next run when the server speaks. libstrophe keeps no timers of its own on a
// negotiated stream (the keep-alive is ours, above).
bool StropheClient::Quiet() const {
  if (!loggedIn_ || ended_ || !readWatch_ || !stream_ || readLeft_ || !deferred_.empty() || !heldIqs_.empty())
    return false;
  if (!xmpp_conn_is_connected(conn_) || xmpp_conn_send_queue_len(conn_) > 0) return false;
  return !stream_->lastWriteShort && !stream_->lastReadFull && !DataWaiting();
}

int32_t StropheClient::SetClientSink(IQVXXmppClientSink* sink) {
  clientSink_ = sink;
  return 0;
}
int32_t StropheClient::SetBuddyListMgrSink(IQVXXmppBuddyListMgrSink* sink) {
  rosterSink_ = sink;
  return 0;
}
int32_t StropheClient::SetPresenceMgrSink(IQVXXmppPresenceMgrSink* sink) {
  presenceSink_ = sink;
  return 0;
}
int32_t StropheClient::SetIMMgrSink(IQVXXmppIMMgrSink* sink) {
  imSink_ = sink;
  return 0;
}
int32_t StropheClient::SetGroupChatMgrSink(IQVXGroupChatMgrSink* sink) {
  groupSink_ = sink;
  return 0;
}
int32_t StropheClient::GetBuddyListMgr(IQVXXmppBuddyListMgr** mgr) {
  if (!mgr) return kXmppBadInput;
  *mgr = this;
  return 0;
}
int32_t StropheClient::GetPresenceMgr(IQVXXmppPresenceMgr** mgr) {
  if (!mgr) return kXmppBadInput;
  *mgr = this;
  return 0;
}
int32_t StropheClient::GetIMMgr(IQVXXmppIMMgr** mgr) {
  if (!mgr) return kXmppBadInput;
  *mgr = this;
  return 0;
}
int32_t StropheClient::GetGroupChatMgr(IQVXGroupChatMgr** mgr) {
  if (!mgr) return kXmppBadInput;
  *mgr = this;
  return 0;
}

int32_t StropheClient::Login(const LoginParam& param, int32_t* resourceConflict) {
  if (resourceConflict) *resourceConflict = 0;
  if (!ctx_) return kXmppFailed;
  SaveRosterCacheIfDue();
  const std::string user = Utf8(param.user);
  const size_t at = user.find('@');
  if (user.empty() || param.password.IsEmpty() || at == std::string::npos || at + 1 >= user.size() ||
      user.find('/') != std::string::npos) {
    return kXmppBadInput;
  }
  // A running or finished connection gives way to the new one, without a report.
  userDisconnect_ = true;
  ReleaseConnection();

  // The roster at its version stays for another login of the same account, which may hear it is unchanged.
  if (user != ownBareJid_) {
    keptRoster_.clear();
    keptVersion_.clear();
    ownBareJid_ = user;
    LoadRosterCache();
  } else if (!rosterVersion_.empty()) {
    keptRoster_ = roster_.Items();
    keptVersion_ = rosterVersion_;
  }
  rosterVersion_.clear();
  login_ = param;
  ownBareJid_ = user;
  domain_ = user.substr(at + 1);
  ownBareJidWide_ = Hux::FromUtf8(ownBareJid_);
  domainWide_ = Hux::FromUtf8(domain_);
  presenceState_ = param.presence;
  statusText_ = Utf8(param.statusText);
  loggedIn_ = false;
  ended_ = false;
  userDisconnect_ = false;
  certRefused_ = false;
  pending_.clear();
  DropHeldIqs();
  DropStoredListChanges();
  DropPrivateBatches();
  roster_.Clear();
  livePresence_.clear();
  rosterAnswered_ = false;
  heldPresence_.clear();

  authRefused_ = false;
  // A refused sign-in shows only in libstrophe's lines.
  log_.handler = &StropheClient::LogHandler;
  conn_ = xmpp_conn_new(ctx_);
  if (!conn_) return kXmppFailed;
  std::string fullJid = user;
  if (!param.resource.IsEmpty()) {
    fullJid += '/';
    fullJid += Utf8(param.resource);
  }
  xmpp_conn_set_jid(conn_, fullJid.c_str());
  xmpp_conn_set_pass(conn_, Utf8(param.password).c_str());
  // Resumption would hide a server restart from the session, which must log in again.
  xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
  if (!settings_.trustFile.empty()) xmpp_conn_set_cafile(conn_, settings_.trustFile.c_str());
  xmpp_conn_set_certfail_handler(conn_, &StropheClient::CertFailHandler);
  xmpp_conn_set_sockopt_callback(conn_, &StropheClient::SocketHandler);

  std::string host = settings_.serverHost.empty() ? Utf8(param.host) : settings_.serverHost;
  int port = settings_.serverPort > 0 ? settings_.serverPort : param.port;
  if (host.empty()) host = domain_;
  if (port <= 0 || port > 65535) port = 5222;
  if (xmpp_connect_client(conn_, host.c_str(), static_cast<unsigned short>(port), &StropheClient::ConnHandler, this) !=
      XMPP_EOK) {
    Hux::LogError("xmpp", "cannot connect to the chat server %s:%d", host, port);
    ReleaseConnection();
    Defer([this] {
      if (clientSink_) clientSink_->OnDisconnected(kDisconnectConnection, 0);
    });
    return 0;
  }
  return 0;
}

int32_t StropheClient::Disconnect(int32_t /*flag*/) {
  if (!conn_) return 0;
  userDisconnect_ = true;
  loggedIn_ = false;
  if (xmpp_conn_is_disconnected(conn_)) {
    ended_ = true;
  } else {
    ScopedSigpipeBlock noPipeSignal;
    xmpp_disconnect(conn_);
  }
  return 0;
}

int32_t StropheClient::IsLoggedIn(int32_t* loggedIn) {
  if (!loggedIn) return kXmppBadInput;
  *loggedIn = Connected() ? 1 : 0;
  return 0;
}

int32_t StropheClient::Resume(int32_t /*value*/) {
  if (!Connected()) return kXmppNotLoggedIn;
  SendPresence(presenceState_, statusText_);
  return 0;
}

int32_t StropheClient::SetLoginInfo(const LoginParam& param) {
  login_.clientText1 = param.clientText1;
  login_.clientText2 = param.clientText2;
  login_.clientText3 = param.clientText3;
  login_.hostValue = param.hostValue;
  return 0;
}

int32_t StropheClient::QueryLoginValue(const Hux::CStringW& /*text*/) { return 0; }

int32_t StropheClient::GetClientText(Hux::CStringW* text) {
  if (!text) return kXmppBadInput;
  *text = login_.clientText1;
  return 0;
}

int32_t StropheClient::SessionValue(int32_t /*value*/, Hux::CStringW* text) {
  if (text) *text = Hux::CStringW();
  return 0;
}

int32_t StropheClient::NotifyReconnectArmed(int32_t /*value*/) { return 0; }

void StropheClient::ConnHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                                void* userdata) {
  auto* self = static_cast<StropheClient*>(userdata);
  // A replaced connection may still report its end while it is freed.
  if (conn != self->conn_) return;
  if (event == XMPP_CONN_CONNECT) {
    self->OnConnected();
  } else if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL) {
    self->OnConnectionEnded(error, streamError);
  }
}

void StropheClient::LogHandler(void* userdata, xmpp_log_level_t level, const char* area, const char* msg) {
  auto* self = static_cast<StropheClient*>(userdata);
  // SASL failure shows only here: the stream just ends.
  if (level == XMPP_LEVEL_ERROR && area && std::strcmp(area, "auth") == 0) self->authRefused_ = true;
  if (self->printStropheLines_) fprintf(stderr, "strophe %s: %s\n", area ? area : "", msg ? msg : "");
}

int StropheClient::SocketHandler(xmpp_conn_t* conn, void* sock) {
  const int result = xmpp_sockopt_cb_keepalive(conn, sock);
  StropheClient* self = ClientOf(xmpp_conn_get_context(conn));
  if (!self || conn != self->conn_ || !sock) return result;
  // A new socket (the next address of the server) starts a new stream.
  self->UnwatchStream();
  self->streamFd_ = *static_cast<int*>(sock);
  self->stream_ = std::make_shared<WatchedStream>();
  StreamReadHook::Watch(self->streamFd_, self->stream_);
  self->StartReadWatch();
  return result;
}

void StropheClient::UnwatchStream() {
  StopReadWatch();
  if (streamFd_ >= 0) StreamReadHook::Unwatch(streamFd_);
  streamFd_ = -1;
}

void StropheClient::StartReadWatch() {
  if (readWatch_ || streamFd_ < 0 || !conn_) return;
  // Only the main loop's own thread: every sink call stays where the tick makes it.
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Current();
  if (!loop || loop != Hux::CMessageLoop::Main()) return;
  readWatch_ = loop->WatchFd(streamFd_, [this] { OnSocketReadable(); });
}

void StropheClient::StopReadWatch() {
  if (readWatch_) Hux::CMessageLoop::Main()->UnwatchFd(readWatch_);
  readWatch_ = 0;
}

void StropheClient::OnSocketReadable() {
  const std::shared_ptr<WatchedStream> stream = stream_;
  const uint64_t before = stream ? stream->guard.bytesSeen() : 0;
  socketReadable_ = true;
  Process();
  // Readable, yet nothing read: the loop would call again at once. The next tick's Process watches again, and
  // that tick comes at the short period.
  if (stream && stream_ == stream && stream->guard.bytesSeen() == before) {
    StopReadWatch();
    Hux::CMessageLoop::Main()->NoteWork();
  }
}

bool StropheClient::DataWaiting() const {
  int waiting = 0;
  return streamFd_ >= 0 && ioctl(streamFd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

int StropheClient::CertFailHandler(const xmpp_tlscert_t* cert, const char* errormsg) {
  StropheClient* self = ClientOf(xmpp_tlscert_get_ctx(cert));
  const char* subject = xmpp_tlscert_get_string(cert, XMPP_CERT_SUBJECT);
  const char* issuer = xmpp_tlscert_get_string(cert, XMPP_CERT_ISSUER);
  Hux::LogError("xmpp", "chat server certificate refused for %s (subject %s, issuer %s): %s",
                self ? self->domain_ : std::string("?"), subject ? subject : "none", issuer ? issuer : "none",
                errormsg ? errormsg : "unknown");
  if (self) self->certRefused_ = true;
  return 0;
}

void StropheClient::OnConnected() {
  // Bytes that reached the parser without passing the read hook had no bounds: fail closed.
  if (!stream_ || stream_->guard.bytesSeen() == 0) {
    Hux::LogError("xmpp", "the chat server stream of %s was read past the inbound bounds; closing it", ownBareJid_);
    xmpp_disconnect(conn_);
    return;
  }
  loggedIn_ = true;
  // libstrophe prints each stanza it reads into a line for a handler before calling it: once signed in no line
  // is read here unless they are printed.
  if (!printStropheLines_) log_.handler = nullptr;
  heardBytes_ = stream_->guard.bytesSeen();
  lastHeard_ = Hux::TimeTicks::Now();
  // The features were negotiated before the bind; what follows is no longer the server's offer.
  rosterVersions_ = stream_->rosterVersions;
  stream_->scanFeatures = false;
  xmpp_handler_add(conn_, &StropheClient::MessageHandler, nullptr, "message", nullptr, this);
  xmpp_handler_add(conn_, &StropheClient::PresenceHandler, nullptr, "presence", nullptr, this);
  xmpp_handler_add(conn_, &StropheClient::IqHandler, nullptr, "iq", nullptr, this);
  if (clientSink_) clientSink_->OnConnectProgress(2);
  // Asked before the presence: the server answers it before the offline messages the presence brings.
  FetchReadPositionsForLogin();
  FetchE2EPolicyForLogin();
  for (const auto& [id, pending] : pending_) loginAnswersAwaited_.insert(id);
  loginAnswersSince_ = Hux::TimeTicks::Now();
  // Also before the presence, so the messages it brings are timed by the server's clock; nothing waits for it.
  FetchServerTimeForLogin();
  SendPresence(presenceState_, statusText_);
  // Room presence does not survive the connection: the messenger enters its rooms at the login, the rest of the
  // rooms we were in are joined again after it.
  MarkRoomsForRejoin();
  // The server's time as last learnt: its answer to this login's question corrects it.
  if (clientSink_) clientSink_->OnLoggedIn(0, Hux::Time::MM_Now(), 0, Hux::CStringA());
  if (loggedIn_) RejoinMarkedRooms();
}

void StropheClient::OnConnectionEnded(int error, xmpp_stream_error_t* streamError) {
  const bool wasLoggedIn = loggedIn_;
  loggedIn_ = false;
  ended_ = true;
  UnwatchStream();
  if (userDisconnect_) return;
  int32_t type = kDisconnectConnection;
  uint32_t flags = 0;
  if (certRefused_) {
    type = kDisconnectCertificate;
    flags = kDisconnectLongBackoff;
  } else if (streamError && streamError->type == XMPP_SE_CONFLICT) {
    type = kDisconnectReplaced;
    flags = kDisconnectNoRelogin;
  } else if (error != 0) {
    Hux::LogWarning("xmpp", "the chat server connection of %s ended (error %d)", ownBareJid_, error);
  } else if (!wasLoggedIn && authRefused_) {
    type = kDisconnectCredentials;
    flags = kDisconnectNoRelogin;
    Hux::LogError("xmpp", "the chat server refused the credentials of %s", ownBareJid_);
  }
  pending_.clear();
  DropHeldIqs();
  DropStoredListChanges();
  DropPrivateBatches();
  userDisconnect_ = true;  // one report per connection
  if (!wasLoggedIn && clientSink_) clientSink_->OnLoginFailed(type);
  if (clientSink_) clientSink_->OnDisconnected(type, flags);
}

void StropheClient::ReleaseConnection() {
  if (!conn_) return;
  UnwatchStream();
  // Releasing a live connection reports its end through the handler; that report is not the session's.
  userDisconnect_ = true;
  if (inRun_) {
    // A sink call inside the connection's own handler: free it once the run is over.
    if (!xmpp_conn_is_disconnected(conn_)) xmpp_disconnect(conn_);
    retired_.push_back(conn_);
  } else {
    ScopedSigpipeBlock noPipeSignal;
    xmpp_conn_release(conn_);
  }
  conn_ = nullptr;
  loggedIn_ = false;
  ended_ = false;
  pending_.clear();
  DropHeldIqs();
  DropStoredListChanges();
  DropPrivateBatches();
}

std::string StropheClient::NextId() { return "kx" + std::to_string(++idCounter_); }

Hux::CStringW StropheClient::NewRequestId(const std::string& id) const { return Hux::FromUtf8(id); }

void StropheClient::Send(xmpp_stanza_t* stanza) {
  if (conn_ && loggedIn_) xmpp_send(conn_, stanza);
  xmpp_stanza_release(stanza);
}

void StropheClient::SendIq(xmpp_stanza_t* iq, Pending pending) {
  const char* id = xmpp_stanza_get_id(iq);
  pending.sent = Hux::TimeTicks::Now();
  if (id) pending_[id] = std::move(pending);
  Send(iq);
}

void StropheClient::SendIqAfterLoginAnswers(xmpp_stanza_t* iq, Pending pending) {
  std::erase_if(loginAnswersAwaited_, [this](const std::string& id) { return pending_.count(id) == 0; });
  if (loginAnswersAwaited_.empty() || !conn_ || !loggedIn_) return SendIq(iq, std::move(pending));
  const char* id = xmpp_stanza_get_id(iq);
  pending.sent = Hux::TimeTicks::Now();
  if (id) pending_[id] = std::move(pending);
  heldIqs_.push_back(iq);
}

void StropheClient::SendHeldIqs() {
  if (heldIqs_.empty()) return;
  std::erase_if(loginAnswersAwaited_, [this](const std::string& id) { return pending_.count(id) == 0; });
  const Hux::TimeTicks now = Hux::TimeTicks::Now();
  if (!loginAnswersAwaited_.empty() && now - loginAnswersSince_ < kLoginHoldLimit) return;
  loginAnswersAwaited_.clear();
  std::vector<xmpp_stanza_t*> held;
  held.swap(heldIqs_);
  for (xmpp_stanza_t* iq : held) {
    // Its wait for an answer starts now.
    if (const char* id = xmpp_stanza_get_id(iq)) {
      auto it = pending_.find(id);
      if (it != pending_.end()) it->second.sent = now;
    }
    Send(iq);
  }
}

void StropheClient::DropHeldIqs() {
  for (xmpp_stanza_t* iq : heldIqs_) xmpp_stanza_release(iq);
  heldIqs_.clear();
  loginAnswersAwaited_.clear();
}

void StropheClient::KeepAlive() {
  if (!Connected() || ended_ || !stream_) return;
  const Hux::TimeTicks now = Hux::TimeTicks::Now();
  const uint64_t bytes = stream_->guard.bytesSeen();
  if (bytes != heardBytes_) {
    heardBytes_ = bytes;
    lastHeard_ = now;
  }
  const Hux::TimeDelta period =
      Hux::TimeDelta::FromSeconds(settings_.keepAliveSeconds > 0 ? settings_.keepAliveSeconds : 1);
  // A server that still talks is alive, however late its answers (a long archive page comes before them).
  if (now - lastHeard_ < period) return;
  bool awaiting = false;
  for (const auto& [id, pending] : pending_) {
    if (pending.kind != Pending::kAck && pending.kind != Pending::kPing) continue;
    if (now - pending.sent >= period) return DeclareLinkLost();
    awaiting = true;
  }
  if (awaiting) return;
  const std::string id = NextId();
  xmpp_stanza_t* ping = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(ping, domain_.c_str());
  strophe::AddChild(ctx_, ping, "ping", strophe::kNsPing);
  Pending pending;
  pending.kind = Pending::kPing;
  pending.jid = domain_;
  ScopedSigpipeBlock noPipeSignal;
  SendIq(ping, std::move(pending));
}

void StropheClient::DeclareLinkLost() {
  Hux::LogWarning("xmpp", "the chat server of %s answered nothing for %d s; the connection is taken as lost",
                  ownBareJid_, settings_.keepAliveSeconds);
  // No closing handshake with a server that does not answer: the socket is dropped and the end reported here.
  ReleaseConnection();
  if (clientSink_) clientSink_->OnDisconnected(kDisconnectConnection, 0);
}

int32_t StropheClient::NotSupported(const char* op, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  Hux::LogInfo("xmpp", "%s is not offered by a standard chat server", op);
  return kXmppFailed;
}

}  // namespace qvx_xmpp
