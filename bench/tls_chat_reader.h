#pragma once
// The least a chat client does to read messages off the chat server's TLS stream, for the drain's baseline: no
// XMPP library, a blocking socket, STARTTLS checked against the server's CA, SASL PLAIN and a bind, then every
// read of the stream (OpenSSL) fed to a streaming parser (expat, no namespace processing) whose handlers keep
// each top-level <message>'s sender, id and body. No bounds on what the server sends: the product's checks of
// outside input are its own cost. Any failure aborts the run.

#include <arpa/inet.h>
#include <expat.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace bench {

class TlsChatReader {
 public:
  // The sender, id and body of one message, as the stream gave them (UTF-8).
  using OnMessage = std::function<void(const std::string& from, const std::string& id, const std::string& body)>;

  // Logs in to the local chat server on `port` as `user` (the part before the '@' of a jid at "localhost").
  TlsChatReader(int port, const std::string& caFile, const std::string& user, const std::string& password) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Require(fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
    Send(kHeader);
    ReadUntil("</stream:features>");
    Send("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    ReadUntil("xmpp-tls'/>");
    tls_ = SSL_CTX_new(TLS_client_method());
    Require(tls_ && SSL_CTX_load_verify_locations(tls_, caFile.c_str(), nullptr) == 1, "load the CA");
    ssl_ = SSL_new(tls_);
    SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
    Require(SSL_set1_host(ssl_, "localhost") == 1 && SSL_set_tlsext_host_name(ssl_, "localhost") == 1, "name");
    SSL_set_fd(ssl_, fd_);
    Require(SSL_connect(ssl_) == 1, "TLS handshake");
    in_.clear();
    Send(kHeader);
    ReadUntil("</stream:features>");
    const std::string plain = std::string(1, '\0') + user + std::string(1, '\0') + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    encoded.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                                       reinterpret_cast<const unsigned char*>(plain.data()),
                                                       static_cast<int>(plain.size()))));
    Send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" + encoded + "</auth>");
    ReadUntil("<success");
    // The stream restarts: from here on every byte read also goes to the parser.
    in_.clear();
    parser_ = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &TlsChatReader::Start, &TlsChatReader::End);
    XML_SetCharacterDataHandler(parser_, &TlsChatReader::Text);
    Send(kHeader);
    ReadUntil("</stream:features>");
    Send("<iq type='set' id='bind1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>kchat</resource>"
         "</bind></iq>");
    ReadUntil("</iq>");
  }
  ~TlsChatReader() {
    if (ssl_) {
      Send("</stream:stream>");
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (tls_) SSL_CTX_free(tls_);
    if (parser_) XML_ParserFree(parser_);
    if (fd_ >= 0) close(fd_);
  }
  TlsChatReader(const TlsChatReader&) = delete;
  TlsChatReader& operator=(const TlsChatReader&) = delete;

  // Asks for the roster (the local server sends its burst on the answer).
  void RequestRoster() { Send("<iq type='get' id='roster1'><query xmlns='jabber:iq:roster'/></iq>"); }

  // Reads the stream until `count` messages more were handed to `onMessage`.
  void ReadMessages(int count, OnMessage onMessage) {
    onMessage_ = std::move(onMessage);
    const int until = messages_ + count;
    while (messages_ < until) ReadSome();
    onMessage_ = nullptr;
  }

 private:
  static constexpr char kHeader[] =
      "<?xml version='1.0'?><stream:stream to='localhost' xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "TLS chat reader: %s failed\n", what);
    std::abort();
  }

  void Send(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const long n = ssl_ ? SSL_write(ssl_, text.data() + sent, static_cast<int>(text.size() - sent))
                          : send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      Require(n > 0, "send");
      sent += static_cast<size_t>(n);
    }
  }

  // One read of the socket (a TLS record's worth at most), kept for the login's matching and parsed once the
  // last stream began.
  void ReadSome() {
    const long n = ssl_ ? SSL_read(ssl_, buffer_, sizeof buffer_) : recv(fd_, buffer_, sizeof buffer_, 0);
    Require(n > 0, "read");
    if (parser_) {
      Require(XML_Parse(parser_, buffer_, static_cast<int>(n), 0) == XML_STATUS_OK, "parse");
    } else {
      in_.append(buffer_, static_cast<size_t>(n));
    }
  }

  void ReadUntil(const std::string& token) {
    if (parser_) {
      // Past the restart the login's answers are matched on the parsed elements' count.
      const int seen = topLevel_;
      while (topLevel_ == seen) ReadSome();
      return;
    }
    while (in_.find(token) == std::string::npos) ReadSome();
    in_.erase(0, in_.find(token) + token.size());
  }

  static const char* AttributeOf(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i]; i += 2)
      if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return "";
  }
  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<TlsChatReader*>(data);
    ++self->depth_;
    if (self->depth_ == 2) {
      self->inMessage_ = std::strcmp(name, "message") == 0;
      if (self->inMessage_) {
        self->from_ = AttributeOf(attributes, "from");
        self->id_ = AttributeOf(attributes, "id");
        self->body_.clear();
      }
    }
    self->inBody_ = self->inMessage_ && self->depth_ == 3 && std::strcmp(name, "body") == 0;
  }
  static void End(void* data, const XML_Char*) {
    auto* self = static_cast<TlsChatReader*>(data);
    self->inBody_ = false;
    if (self->depth_-- != 2) return;
    ++self->topLevel_;
    if (!self->inMessage_) return;
    self->inMessage_ = false;
    ++self->messages_;
    if (self->onMessage_) self->onMessage_(self->from_, self->id_, self->body_);
  }
  static void Text(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<TlsChatReader*>(data);
    if (self->inBody_) self->body_.append(text, static_cast<size_t>(length));
  }

  int fd_ = -1;
  SSL_CTX* tls_ = nullptr;
  SSL* ssl_ = nullptr;
  XML_Parser parser_ = nullptr;
  std::string in_;
  char buffer_[65536];
  int depth_ = 0;
  int topLevel_ = 0;  // top-level elements ended since the restart
  int messages_ = 0;
  bool inMessage_ = false;
  bool inBody_ = false;
  std::string from_, id_, body_;
  OnMessage onMessage_;
};

}  // namespace bench
