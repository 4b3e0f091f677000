/*
 * Sends one HTTP request over a fresh IPv4 socket and hands back the body of a 2xx answer.
 * SendHttpRequest splits the URL with ParseHttpUrl, connects without blocking, writes the whole
 * request, reads until the peer closes and only then gives the collected bytes to ParseHttpAnswer.
 * A single deadline covers connecting, sending and receiving, and each wait gets just what is left
 * of it. The parsers touch no socket, so they can be run on plain text.
 */
#include "sync_http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "hux/number.h"

namespace hux_test {

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Folds only ASCII letters, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseHex(std::string_view s, size_t& out) {
  // Eight hex digits at most keep the value within 32 bits, so v cannot overflow; "1a" gives 1 *
  // 16 + 10 = 26.
  if (s.empty() || s.size() > 8) return false;
  size_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<size_t>(d);
  }
  out = v;
  return true;
}

// Each round takes a size line, that many bytes and a line break: "3\r\nabc\r\n0\r\n" gives "abc".
// The zero chunk ends the body and whatever follows it is ignored. On false, body may hold the
// chunks read so far.
bool Dechunk(std::string_view rest, std::string& body) {
  body.clear();
  for (;;) {
    size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view sizeText = rest.substr(0, end);
    // Anything after a semicolon is a chunk extension and plays no part in the size.
    size_t semicolon = sizeText.find(';');
    if (semicolon != std::string_view::npos) sizeText = sizeText.substr(0, semicolon);
    size_t size = 0;
    if (!ParseHex(TrimView(sizeText), size)) return false;
    rest.remove_prefix(end + 2);
    if (size == 0) return true;
    // Both limits are checked before the append, so a huge announced size neither reads past the
    // input nor grows the body.
    if (size > rest.size() || body.size() + size > kMaxHttpAnswer) return false;
    body.append(rest.substr(0, size));
    rest.remove_prefix(size);
    if (rest.substr(0, 2) != "\r\n") return false;
    rest.remove_prefix(2);
  }
}

int64_t MsLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Recomputed on every pass, so a poll interrupted by a signal does not start the full wait
    // again.
    int64_t left = MsLeft(deadline);
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    // An error or hang-up on the socket also counts as ready; the caller's next socket call then
    // reports it.
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

int Connect(const HttpUrl& url, std::chrono::steady_clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(url.host.c_str(), nullptr, &hints, &found) != 0 || !found) return -1;
  sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  sa.sin_port = htons(url.port);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  // A non-blocking connect normally stops at EINPROGRESS. The socket turns writable once the
  // attempt has ended either way, and SO_ERROR below tells success from failure.
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 && errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  int error = 0;
  socklen_t length = sizeof(error);
  if (!WaitFor(s, POLLOUT, deadline) || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

bool ParseHttpUrl(std::string_view url, HttpUrl& out) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() <= kScheme.size() || !EqualsNoCase(url.substr(0, kScheme.size()), kScheme) || HasLineBreak(url) ||
      url.find(' ') != std::string_view::npos)
    return false;
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  size_t colon = authority.rfind(':');
  out.port = 80;
  if (colon != std::string_view::npos) {
    uint32_t port = 0;
    if (!Hux::StringToUInt(std::string(authority.substr(colon + 1)).c_str(), &port) || port == 0 || port > 65535)
      return false;
    out.port = static_cast<uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  // User information before an '@' is refused rather than taken as part of the host.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  out.host = std::string(authority);
  return true;
}

bool ParseHttpAnswer(std::string_view bytes, int& status, std::string& body) {
  if (bytes.size() > kMaxHttpAnswer + 16 * 1024) return false;
  size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return false;
  std::string_view head = bytes.substr(0, headEnd);
  std::string_view rest = bytes.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // The shortest status line accepted is like "HTTP/1.1 200", 12 characters: the minor version
  // digit at index 7, a space at 8 and the code at 9 to 11.
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ') return false;
  int code = 0;
  if (!Hux::StringToInt(std::string(statusLine.substr(9, 3)).c_str(), &code) || code < 100 || code > 599) return false;
  bool chunked = false;
  bool hasLength = false;
  size_t length = 0;
  // lineEnd is the break before the next header; once none is found, the line just handled was the
  // last. A header line without a colon fails the whole answer.
  while (lineEnd != std::string_view::npos) {
    head.remove_prefix(lineEnd + 2);
    lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = TrimView(line.substr(0, colon));
    std::string_view value = TrimView(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      uint64_t n = 0;
      // A second Content-Length is refused even when it repeats the same value.
      if (hasLength || !Hux::StringToUInt64(std::string(value).c_str(), &n) || n > kMaxHttpAnswer) return false;
      hasLength = true;
      length = static_cast<size_t>(n);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      if (!EqualsNoCase(value, "chunked")) return false;
      chunked = true;
    }
  }
  // Chunked coding wins over a Content-Length when both are present.
  if (chunked) {
    if (!Dechunk(rest, body)) return false;
  } else if (hasLength) {
    // Fewer bytes than announced means the answer was cut short; extra bytes are dropped.
    if (rest.size() < length) return false;
    body.assign(rest.substr(0, length));
  } else {
    if (rest.size() > kMaxHttpAnswer) return false;
    body.assign(rest);
  }
  status = code;
  return true;
}

bool SendHttpRequest(const std::string& url, const std::vector<std::string>& headerLines, const std::string& body,
                     std::string& answerBody, int timeoutMs) {
  answerBody.clear();
  HttpUrl target;
  if (!ParseHttpUrl(url, target)) return false;
  bool post = !headerLines.empty() || !body.empty();
  std::string request = std::string(post ? "POST " : "GET ") + target.path + " HTTP/1.1\r\nHost: " + target.host + ":" +
                        std::to_string(target.port) + "\r\nConnection: close\r\n";
  for (const std::string& line : headerLines) {
    // A line break inside a header line would let it add further headers, so the request is given
    // up before connecting.
    if (HasLineBreak(line)) return false;
    request += line + "\r\n";
  }
  if (post) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int s = Connect(target, deadline);
  if (s < 0) return false;
  size_t sent = 0;
  while (sent < request.size()) {
    // Any break here leaves sent short of the request size, which skips the receive loop and makes
    // the call return false.
    if (!WaitFor(s, POLLOUT, deadline)) break;
    // With MSG_NOSIGNAL a peer that has gone away causes an error return instead of a SIGPIPE that
    // would end the process.
    ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  bool closed = false;
  // Reading stops once the answer passes the size that ParseHttpAnswer accepts, the extra 16 KiB
  // being room for the headers.
  while (sent == request.size() && answer.size() <= kMaxHttpAnswer + 16 * 1024 && WaitFor(s, POLLIN, deadline)) {
    char buffer[8192];
    ssize_t n = recv(s, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      closed = n == 0;
      break;
    }
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(s);
  int status = 0;
  // Only an orderly close by the peer counts as a complete answer; a timeout or reset fails even
  // if the bytes would parse. A well-formed answer outside 2xx returns false but still leaves its
  // body in answerBody.
  return closed && ParseHttpAnswer(answer, status, answerBody) && status >= 200 && status < 300;
}

}  // namespace hux_test
