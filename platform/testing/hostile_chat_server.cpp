/*
 * Runs one thread that accepts loopback clients one at a time and plays a scripted XMPP server to
 * each. Start makes the certificates and the listener, then launches Serve, which hands each
 * socket to Session; that walks the login, sends the attack, burst or live messages, and
 * afterwards only answers iqs. Connection keeps one input buffer that its reading methods search
 * and trim. The settings are plain fields which the thread reads without a lock, so they must be
 * set before Start; results come back through atomics and a locked log.
 */
#include "hostile_chat_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>

namespace hux_test {
namespace {

// Sent for each stream the client opens: before TLS, after it and after SASL. The stream element
// stays open because the stanzas that follow are its children.
constexpr char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='hostile' from='localhost' version='1.0'>";
constexpr uint64_t kEndlessCap = 64ull * 1024 * 1024;  // more than any bound a client could have

// A plain text search, not an XML parse. The leading space keeps "id" from matching inside
// "queryid". With name "id", the text "<iq type='get' id='a1'>" gives a1. A double-quoted match
// anywhere wins over a single-quoted one, and a missing attribute gives an empty string.
std::string AttrOf(const std::string& text, const std::string& name) {
  for (const char quote : {'"', '\''}) {
    const std::string key = " " + name + "=" + quote;
    const size_t at = text.find(key);
    if (at == std::string::npos) continue;
    const size_t end = text.find(quote, at + key.size());
    if (end != std::string::npos) return text.substr(at + key.size(), end - at - key.size());
  }
  return {};
}

}  // namespace

// One client connection: plain, then TLS after STARTTLS.
class HostileChatServer::Connection {
 public:
  // The stop flag is held by reference so a running session sees the destructor's request, while
  // the slow count is copied so each session starts with the full number.
  Connection(int fd, HostileChatServer& server)
      : fd_(fd), stop_(server.stop_), server_(server), slowLeft_(server.slowCount_) {}
  // SSL_set_fd leaves the descriptor with its caller, so freeing the TLS object does not close it
  // and close is still needed.
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    close(fd_);
  }

  // Loops because a send may take only part of the bytes. An empty view writes nothing and
  // succeeds. Once StartTls has set the TLS object, the same call writes encrypted.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                         : static_cast<int>(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }
  // Reads what arrives within the time; false once the client closed or nothing came.
  bool ReadMore(int timeoutMs) {
    // Bytes that OpenSSL has already decrypted no longer show up in poll, so polling first would
    // wait for new traffic while data is at hand.
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout returns false without setting closed_, which lets callers tell a quiet client
      // from one that has gone.
      if (poll(&p, 1, timeoutMs) <= 0) return false;
    }
    char buffer[16384];
    const int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buffer, n);
    return true;
  }
  // Waits for `token`; what came before it (and the token) goes to `text`.
  bool ReadUntil(const std::string& token, std::string* text = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t at;
    // The buffer is searched before the exit checks, so a token that arrived just before the
    // client closed still counts. Searching the whole buffer each time also finds a token split
    // over two reads.
    while ((at = in_.find(token)) == std::string::npos) {
      if (closed_ || stop_ || std::chrono::steady_clock::now() > deadline) return false;
      ReadMore(100);
    }
    if (text) *text = in_.substr(0, at + token.size());
    in_.erase(0, at + token.size());
    return true;
  }
  // Two steps, because a search for ">" alone would stop at the end of the XML declaration in
  // front of the stream element.
  bool ReadStreamHeader() { return ReadUntil("<stream:stream") && ReadUntil(">"); }
  bool StartTls(SSL_CTX* tls) {
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
  }
  // Answers the client's iq requests (its roster holds bob unless set) until `until` is answered, the client
  // closes, the server stops or `seconds` pass.
  bool ServeIqs(const char* until, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!closed_ && !stop_ && std::chrono::steady_clock::now() < deadline) {
      size_t end;
      while ((end = in_.find("</iq>")) != std::string::npos) {
        // The cut starts at the beginning of the buffer, so it may carry presences or messages
        // that came before the iq; TakeIq looks for the last "<iq" for that reason.
        const std::string iq = in_.substr(0, end);
        in_.erase(0, end + 5);
        bool roster = false;
        if (!TakeIq(iq, &roster)) return false;
        if (until && roster && std::string_view(until) == "roster") return true;
      }
      // Held answers leave in the order they were queued: a front entry that is not yet due keeps
      // back those behind it.
      while (!late_.empty() && late_.front().due <= std::chrono::steady_clock::now()) {
        if (!Answer(late_.front().id, late_.front().text)) return false;
        late_.pop_front();
      }
      // Other stanzas are not read here, so text without an iq is dropped to keep the buffer from
      // growing.
      if (in_.find("<iq") == std::string::npos) in_.clear();
      // The shorter wait while answers are held sends them close to their due time; the longer one
      // still notices stop_ soon enough.
      ReadMore(late_.empty() ? 100 : 10);
    }
    return false;
  }
  // Answers the client's iqs until its delivery receipt names `id`: what else it sends meanwhile (its
  // presence, other messages) is passed over. False when the receipt did not come within `seconds`.
  bool AwaitReceipt(const std::string& id, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t start;
      // Each finished iq is cut out from where it stands, unlike in ServeIqs, because the receipt
      // may lie in front of it in the buffer.
      while ((start = in_.find("<iq")) != std::string::npos) {
        const size_t end = in_.find("</iq>", start);
        if (end == std::string::npos) break;
        const std::string iq = in_.substr(start, end - start);
        in_.erase(start, end + 5 - start);
        bool roster = false;
        if (!TakeIq(iq, &roster)) return false;
      }
      const size_t received = in_.find("<received");
      const size_t named = received == std::string::npos ? received : in_.find(id, received);
      if (named != std::string::npos) {
        // What came before the receipt is passed over, an unfinished iq kept.
        const size_t iq = in_.find("<iq");
        // Without an iq, find gives npos, the largest size_t, so min cuts right after the id. With
        // the id ending at 180 and an iq at 300 the cut is also at 180; with the iq at 100 it
        // stops there.
        in_.erase(0, std::min(iq, named + id.size()));
        return true;
      }
      if (closed_ || stop_ || std::chrono::steady_clock::now() > deadline) return false;
      ReadMore(100);
    }
  }
  bool closed() const { return closed_; }
  // Whether the client ends the connection within the time (its TCP side shut); what it still sends is
  // dropped unread, so this ends the TLS session's use.
  bool PeerCloses(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      // POLLRDHUP reports the client's shutdown even while unread bytes are queued, so they need
      // not be drained first.
      pollfd p{fd_, POLLIN | POLLRDHUP, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
      char buffer[16384];
      // Reads the raw socket past OpenSSL, taking TLS records away from it; no SSL_read may
      // follow.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      // Zero is an orderly end and errors such as a reset count as one too; only "nothing to read
      // now" keeps waiting.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
  }

 private:
  struct LateAnswer {
    std::chrono::steady_clock::time_point due;
    std::string id;
    std::string text;
  };
  // The lock is needed because IqLog copies the list from another thread while the session appends
  // to it.
  void Log(std::string line) {
    std::lock_guard<std::mutex> hold(server_.iqLogLock_);
    server_.iqLog_.push_back(std::move(line));
  }
  // The archive room's answer to its features or to a read of its archive (whose results it writes first).
  bool AnswerRoom(const std::string& iq, const std::string& id, std::string* answer) {
    const std::string room = server_.archiveRoom_;
    const std::string head = "<iq type='result' id='" + id + "' from='" + room + "'>";
    if (iq.find("http://jabber.org/protocol/disco#info") != std::string::npos) {
      *answer = head + "<query xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:xmpp:mam:2'/>" +
                "</query></iq>";
    } else if (iq.find("urn:xmpp:mam:") != std::string::npos) {
      std::string results;
      for (size_t i = 0; i < server_.roomArchive_.size(); ++i) {
        results += "<message from='" + room + "'><result xmlns='urn:xmpp:mam:2' queryid='" + AttrOf(iq, "queryid") +
                   "' id='room-archive-" + std::to_string(i + 1) + "'><forwarded xmlns='urn:xmpp:forward:0'>" +
                   server_.roomArchive_[i] + "</forwarded></result></message>";
      }
      // The results must reach the client before the iq that ends the read. They are written at
      // once even if that iq is then held back by the slow settings.
      if (!Write(results)) return false;
      *answer = head + "<fin xmlns='urn:xmpp:mam:2' complete='true'/></iq>";
    }
    return true;
  }

  // Answers one iq of the client (a get or a set); `rosterAnswered` tells whether the roster it asked for was
  // answered now. False when the answer could not be written.
  bool TakeIq(const std::string& iq, bool* rosterAnswered) {
    const std::string type = AttrOf(iq, "type");
    // Results and errors from the client call for no reply; true only says that the session can go
    // on.
    if (type != "get" && type != "set") return true;
    const bool roster = iq.find("jabber:iq:roster") != std::string::npos && type == "get";
    const std::string id = AttrOf(iq, "id");
    Log("got " + id + (iq.find("urn:xmpp:mam:") != std::string::npos ? " archive" : ""));
    std::string answer = "<iq type='result' id='" + id + "'>";
    if (roster) answer += "<query xmlns='jabber:iq:roster'>" + server_.rosterItems_ + "</query>";
    answer += "</iq>";
    const std::string head = iq.substr(iq.rfind("<iq"));
    // Only iqs addressed to the room get there, and the room's text replaces the plain result
    // built above.
    if (!server_.archiveRoom_.empty() && AttrOf(head, "to") == server_.archiveRoom_ && !AnswerRoom(head, id, &answer)) {
      return false;
    }
    // With a count of 2 and 500 ms, the first two iqs are each queued for 500 ms after they were
    // read, while a third is answered at once and so overtakes them. A held roster leaves
    // rosterAnswered false.
    if (slowLeft_ > 0) {
      --slowLeft_;
      late_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(server_.slowMs_), id, answer});
      return true;
    }
    // Checked after the count above, so a ping among the first slow iqs takes that delay instead
    // of this one.
    if (server_.slowPingMs_ > 0 && iq.find("urn:xmpp:ping") != std::string::npos) {
      late_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(server_.slowPingMs_), id, answer});
      return true;
    }
    *rosterAnswered = roster;
    return Answer(id, answer);
  }
  // Logs after the write, so an "answered" entry means the bytes were handed to the connection.
  bool Answer(const std::string& id, const std::string& text) {
    if (!Write(text)) return false;
    Log("answered " + id);
    return true;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  HostileChatServer& server_;
  int slowLeft_;
  std::deque<LateAnswer> late_;
  SSL* ssl_ = nullptr;
  // Received bytes not yet used, decrypted once TLS is on. What follows a found token stays for
  // the next reader.
  std::string in_;
  bool closed_ = false;
};

const char* HostileChatServer::Name(Attack attack) {
  switch (attack) {
    case Attack::kNone:
      return "None";
    case Attack::kEndlessStanza:
      return "EndlessStanza";
    case Attack::kEntityExpansion:
      return "EntityExpansion";
    case Attack::kDeepNesting:
      return "DeepNesting";
    case Attack::kInvalidUtf8:
      return "InvalidUtf8";
    case Attack::kPresenceFlood:
      return "PresenceFlood";
  }
  return "?";
}

HostileChatServer::HostileChatServer(Attack attack) : attack_(attack) {}

HostileChatServer::~HostileChatServer() {
  // The order matters: the flag ends the loops, the shutdown wakes a wait on the listener, and
  // only after the join are the listener and TLS context released, since the thread uses both
  // until then.
  stop_ = true;
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  if (tls_) SSL_CTX_free(tls_);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool HostileChatServer::Start(std::string* why) {
  char pattern[] = "/tmp/kchat-hostile-XXXXXX";
  // The comma expression stores the reason and then returns false, so `why` must not be null.
  if (!mkdtemp(pattern)) return *why = "no scratch folder", false;
  dir_ = pattern;
  // A CA and a certificate for localhost made for this run only.
  // The folder name is mkdtemp's: no quote can be in it.
  const std::string d = "'" + dir_ + "'";
  // Makes a self-signed CA, then a server key and a certificate signed by that CA with localhost
  // as its alternative name, which clients check the host against. The && chain turns a failure of
  // any step into a non-zero status, and the parentheses make the redirection cover them all.
  const std::string make =
      "(cd " + d +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj '/CN=kChat scripted test CA' -keyout ca.key -out ca.pem && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost "
      "-keyout server.key -out server.csr && printf 'subjectAltName=DNS:localhost\\n' > ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext "
      "-out server.pem) >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return *why = "openssl could not make the certificates", false;
  tls_ = SSL_CTX_new(TLS_server_method());
  if (!tls_ || SSL_CTX_use_certificate_file(tls_, (dir_ + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_, (dir_ + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    return *why = "the test certificate does not load", false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and the kernel picks a free one at bind; getsockname then
  // reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return *why = "cannot listen on loopback", false;
  }
  port_ = ntohs(address.sin_port);
  // TLS writes to a client that has closed raise SIGPIPE in this test process otherwise.
  signal(SIGPIPE, SIG_IGN);
  // Started last, as the thread uses the TLS context and the listener from its first round.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// Sessions run one after another on this thread, so a second client waits until the first has
// left. The first accepted connection uses up the attack even if its login fails.
void HostileChatServer::Serve() {
  bool attacked = false;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Waking every 100 ms lets the loop see stop_ without any connection coming in.
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    // A client that stops reading would otherwise block a write forever, and with it the join in
    // the destructor. After five seconds the send fails and Write returns false.
    timeval sendTimeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    Session(fd, !attacked);
    // Set after Session returns, when the first connection's byte count and closed flag are final.
    if (!attacked) attackOver_ = true;
    attacked = true;
  }
}

std::vector<std::string> HostileChatServer::IqLog() const {
  std::lock_guard<std::mutex> hold(iqLogLock_);
  return iqLog_;
}

double HostileChatServer::ThreadCpuSeconds() {
  // The thread ends only once the destructor sets stop_, so a joinable one is still alive and its
  // CPU clock can be asked for.
  if (!thread_.joinable()) return 0;
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Each login step runs only if the one before it succeeded; a failure returns early and
// Connection's destructor closes the socket.
void HostileChatServer::Session(int fd, bool attack) {
  Connection c(fd, *this);
  const std::string features = "<stream:features>";
  // ReadUntil stops at the tag's name, leaving the rest of the starttls element in the buffer; the
  // next ReadStreamHeader skips it.
  if (!c.ReadStreamHeader() ||
      !c.Write(std::string(kHeader) + features +
               "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>") ||
      !c.ReadUntil("<starttls") || !c.Write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>") ||
      !c.StartTls(tls_) || !c.ReadStreamHeader()) {
    return;
  }
  if (attack && attack_ == Attack::kEntityExpansion) {
    // Ten levels of ten: a billion "lol"s from a few hundred bytes, in the stream's prolog.
    std::string doctype = "<?xml version='1.0'?><!DOCTYPE stream:stream [<!ENTITY l0 'lol'>";
    // Each entity names the one below it ten times: l1 is 10 copies, l2 is 100 and l9 is 10^9,
    // about 3 GB of text if expanded.
    for (int i = 1; i < 10; ++i) {
      doctype += "<!ENTITY l" + std::to_string(i) + " '";
      for (int j = 0; j < 10; ++j) doctype += "&l" + std::to_string(i - 1) + ";";
      doctype += "'>";
    }
    doctype += "]>";
    const std::string header = kHeader;
    // The header's own XML declaration is cut off, because one already stands before the doctype
    // and a document may have only one.
    const std::string bytes = doctype + header.substr(header.find("<stream:stream")) +
                              "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                              "<mechanism>&l9;</mechanism></mechanisms></stream:features>";
    if (c.Write(bytes)) attackBytes_ += bytes.size();
    closedByClient_ = c.PeerCloses(20000);
    return;
  }
  std::string bindIq;
  // The content of the auth element is not looked at: success follows whatever the client sends.
  // The bind iq is read here and not through TakeIq, so it is neither logged nor counted among the
  // slow first iqs.
  if (!c.Write(std::string(kHeader) + features +
               "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>"
               "</stream:features>") ||
      !c.ReadUntil("</auth>") || !c.Write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>") ||
      !c.ReadStreamHeader() ||
      !c.Write(std::string(kHeader) + features +
               "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>") ||
      !c.ReadUntil("</iq>", &bindIq) ||
      !c.Write("<iq type='result' id='" + AttrOf(bindIq.substr(bindIq.rfind("<iq")), "id") +
               "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@localhost/kchat</jid></bind></iq>")) {
    return;
  }
  // Reached only once the bind answer was written, so a login broken off earlier is not counted.
  ++logins_;
  if (attack && attack_ != Attack::kNone) {
    RunAttack(c);
    // The flood consists of well-formed stanzas that a client can outlive, so its session goes on
    // below; after the others the server waits up to 20 seconds for the client to hang up.
    if (attack_ != Attack::kPresenceFlood) {
      closedByClient_ = c.PeerCloses(20000);
      return;
    }
  }
  if (attack && !burst_.empty() && c.ServeIqs("roster", 20)) {
    std::string bytes;
    for (size_t i = 0; i < burst_.size(); ++i) {
      bytes += burst_[i];
      // Gathers stanzas into writes of about 64 KB; the second condition flushes the last, smaller
      // batch.
      if (bytes.size() > 65536 || i + 1 == burst_.size()) {
        if (!c.Write(bytes)) break;
        bytes.clear();
      }
    }
    burstSent_ = true;
  }
  // The first session that asks for the roster takes the live messages: a client whose first login failed
  // (a slow handshake on a loaded machine) takes them on its next.
  if (attack_ == Attack::kNone && !live_.empty() && !liveTaken_ && c.ServeIqs("roster", 20)) {
    // Set before the first message goes out, so a connection lost midway does not make a later
    // session start the list again.
    liveTaken_ = true;
    for (const std::string& stanza : live_) {
      // Each message needs an id attribute, since its receipt is recognised by it. A failed write
      // or 60 seconds without the receipt drops the remaining messages.
      if (!c.Write(stanza) || !c.AwaitReceipt(AttrOf(stanza, "id"), 60)) break;
      ++liveReceipts_;
    }
  }
  // A sane session until the client leaves or the test ends.
  while (!c.closed() && !stop_) c.ServeIqs(nullptr, 1);
}

void HostileChatServer::RunAttack(Connection& c) {
  // Ends inside the id attribute, so each case adds its own id, the closing quote and the rest.
  const std::string message = "<message from='bob@localhost/pc' to='alice@localhost/kchat' type='chat' id='";
  switch (attack_) {
    case Attack::kEndlessStanza: {
      std::string bytes = message + "endless'><body>";
      const std::string chunk(16384, 'A');
      // The first write carries the opening of the message, later ones only body text that is
      // never closed. With chunks of 16384 bytes the cap is reached after 4096 of them, unless the
      // client breaks off first.
      while (attackBytes_ < kEndlessCap && c.Write(bytes)) {
        attackBytes_ += bytes.size();
        bytes = chunk;
      }
      break;
    }
    case Attack::kDeepNesting: {
      std::string bytes = message + "deep'>";
      // None of the 10,000 elements is closed, so the parser's depth grows with each one from just
      // 30,000 bytes.
      for (int i = 0; i < 10000; ++i) bytes += "<a>";
      if (c.Write(bytes)) attackBytes_ += bytes.size();
      break;
    }
    case Attack::kInvalidUtf8: {
      // Three kinds of ill-formed UTF-8 inside an otherwise complete stanza: an overlong form, an
      // encoded surrogate and a byte that UTF-8 never uses.
      const std::string bytes = message + "utf8'><body>bad \xC0\xAF \xED\xA0\x80 \xFF</body></message>";
      if (c.Write(bytes)) attackBytes_ += bytes.size();
      break;
    }
    case Attack::kPresenceFlood: {
      // Once the roster (bob) is in: 100,000 presences, half from strangers, half from bob's devices.
      if (!c.ServeIqs("roster", 20)) return;
      const char* shows[] = {"away", "dnd", "xa", "chat"};
      std::string bytes;
      for (int i = 0; i < 100000; ++i) {
        // Odd numbers each bring a new stranger, even ones go round five devices of bob: i = 6
        // gives d1 with "xa", i = 7 gives stranger7.
        if (i % 2) {
          bytes += "<presence from='stranger" + std::to_string(i) + "@localhost/r'><status>flood</status></presence>";
        } else {
          bytes += "<presence from='bob@localhost/d" + std::to_string(i % 5) + "'><show>" + shows[i % 4] +
                   "</show><status>flood " + std::to_string(i) + "</status></presence>";
        }
        if (bytes.size() > 65536 || i == 99999) {
          if (!c.Write(bytes)) return;
          attackBytes_ += bytes.size();
          bytes.clear();
        }
      }
      // Shows whether the client still handles a message after the flood; it is not added to the
      // attack bytes.
      c.Write(message + "after-flood'><body>after the flood</body></message>");
      break;
    }
    // Session never calls this for kNone and sends the entity attack itself before the login.
    case Attack::kNone:
    case Attack::kEntityExpansion:
      break;
  }
}

}  // namespace hux_test
