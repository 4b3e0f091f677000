/*
 * Wraps the system's IPv4 datagram sockets, name lookup and address text for the rest of the
 * library. Callers work in host order; conversion to and from network order happens here, at the
 * system calls. Failures come back as -1, false or an empty optional, some with a line on stderr.
 * The routing table functions find the default gateway from the text Linux publishes.
 */
#include "maintenance/p2plib/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "hux/random.h"
#include "hux/thread.h"

namespace p2plib {

namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

void ReportError(const std::string& text, int error) {
  std::cerr << text << error << " " << std::strerror(error) << "\n";
}

}  // namespace

bool InitWinsock() { return true; }

int OpenUdpSocket(uint16_t port, uint32_t address) {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in sa = Endpoint(address == 0 || address == kLoopbackAddress ? 0 : address, port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(s);
    // A port in use and an address that is not this computer's are ordinary outcomes here: callers
    // retry with another port, and the NAT probe tests ownership of an address this way. They stay
    // silent.
    if (error != EADDRINUSE && error != EADDRNOTAVAIL) ReportError("Error: Failed to bind UDP port, ", error);
    return -1;
  }
  return s;
}

void CloseUdpSocket(int socket) {
  if (socket >= 0) ::close(socket);
}

bool SendUdp(int socket, const uint8_t* bytes, size_t count, uint32_t address, uint16_t port) {
  ssize_t sent = -1;
  int error = 0;
  sockaddr_in sa = Endpoint(address, port);
  // All three copies go out even when the first succeeds, as cover against loss, so a call takes
  // at least 30 ms and receivers must expect duplicates. Only the last copy's result and errno
  // survive the loop.
  for (int i = 0; i < 3; ++i) {
    sent = port ? ::sendto(socket, bytes, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof(sa))
                : ::send(socket, bytes, count, MSG_NOSIGNAL);
    // Read before the sleep, which could change errno.
    error = errno;
    Hux::CThread::Sleep(10);
  }
  if (sent < 0) {
    if (error == EAFNOSUPPORT) {
      std::cerr << "Error: No support\n";
    } else if (error != ECONNREFUSED && error != EHOSTDOWN && error != EHOSTUNREACH) {
      ReportError("Error: Send error, ", error);
    }
    return false;
  }
  if (static_cast<size_t>(sent) == count) return true;
  if (sent > 0)
    std::cerr << "Error: Only " << sent << " of " << count << " bytes are sent\n";
  else
    std::cerr << "Error: No data is sent\n";
  return false;
}

bool RecvUdp(int socket, uint8_t* buffer, size_t& count, uint32_t& address, uint16_t& port) {
  size_t size = count;
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  // MSG_DONTWAIT keeps the call from blocking if the datagram that woke the wait is gone by now.
  ssize_t n = ::recvfrom(socket, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) {
    int error = errno;
    count = 0;
    if (error == EBADF || error == ENOTSOCK)
      std::cerr << "Error: The socket is not available.\n";
    else if (error == ECONNRESET)
      std::cerr << "Error: The connection is reset.\n";
    else
      std::cerr << "Error: Socket error, " << error << "\n";
    return false;
  }
  count = static_cast<size_t>(n);
  if (n == 0) return false;
  address = ntohl(from.sin_addr.s_addr);
  port = ntohs(from.sin_port);
  // recvfrom silently cuts a datagram to the buffer's size, so one that reaches the end cannot be
  // told from a longer one and is refused. By then count, address and port are already set, so
  // callers must go by the return value.
  if (count + 1 < size) {
    buffer[count] = 0;
    return true;
  }
  return false;
}

int WaitReadable(int socket, int timeoutMs) {
  pollfd p{socket, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  if (r < 0) return -1;
  // A positive poll result may also mean an error condition on the socket; the following receive
  // brings that out.
  return r > 0 ? 1 : 0;
}

// The mask keeps 15 bits and the OR sets bit 14, so a random 5 becomes 16389 and the result never
// falls below 16384.
uint16_t RandomPort() { return static_cast<uint16_t>((Hux::Random32() & 0x7FFF) | 0x4000); }

bool ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port, uint16_t defaultPort) {
  std::string copy = text.substr(0, 511);
  std::string host = copy;
  uint32_t value = defaultPort;
  size_t colon = copy.find(':');
  if (colon != std::string::npos) {
    host = copy.substr(0, colon);
    size_t i = colon + 1;
    uint32_t read = 0;
    while (i < copy.size() && copy[i] >= '0' && copy[i] <= '9') {
      // Digits stop counting once the value reaches 100000, so a long run cannot wrap round into a
      // valid port. "host:" with no digits reads as 0 and fails the range check below.
      if (read < 100000) read = read * 10 + static_cast<uint32_t>(copy[i] - '0');
      ++i;
    }
    value = i < copy.size() ? defaultPort : read;
  }
  if (value < 1024 || value > 65534) return false;
  // A leading digit commits the text to being a dotted address; it is never looked up as a name. A
  // bad one leaves address untouched, while a failed lookup sets it to loopback.
  if (!host.empty() && host[0] >= '0' && host[0] <= '9') {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int r = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (r != 0 || !found) {
      std::cerr << "error was " << r << "\n";
      address = kLoopbackAddress;
      return false;
    }
    address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
  }
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseAddress(const std::string& text, AddressRecord& out) {
  if (ResolveHostPort(text, out.address, out.port, 3478)) return true;
  // 65535 lies just above the highest port ResolveHostPort accepts, so it marks a record that did
  // not parse.
  out.port = 65535;
  return false;
}

std::optional<std::string> LocalIpText() {
  char name[256] = {};
  // The last byte is withheld from gethostname and stays zero, so a cut-off name is still
  // terminated.
  if (::gethostname(name, sizeof(name) - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::string text = DottedText(ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return text;
}

std::string DottedText(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> ParseDottedQuad(const std::string& text) {
  uint32_t address = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address = address << 8 | value;
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

std::optional<uint32_t> DefaultGatewayFromRoutes(const std::string& table) {
  constexpr unsigned long kRouteUp = 0x1, kRouteGateway = 0x2;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    // With at most eight characters, all checked as hexadecimal below, stoul can neither throw nor
    // overflow.
    if (destination.size() != 8 || gateway.size() != 8 || flags.empty() || flags.size() > 8) continue;
    // The default route is the row whose destination is all zeros.
    if (destination.find_first_not_of("0") != std::string::npos) continue;
    if (gateway.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        flags.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    const unsigned long flagBits = std::stoul(flags, nullptr, 16);
    if ((flagBits & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    // The kernel prints the address as the 32-bit word in memory order: network order read little-endian.
    const uint32_t raw = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
    // On a little-endian machine "0101A8C0" reads as 0x0101A8C0, and ntohl turns it into
    // 0xC0A80101, which is 192.168.1.1.
    const uint32_t address = ntohl(raw);
    if (address != 0) return address;
  }
  return std::nullopt;
}

std::optional<uint32_t> DefaultGateway(const std::string& routeFile) {
  std::ifstream in(routeFile);
  if (!in) return std::nullopt;
  std::string table;
  // Read in chunks because files under /proc report no useful length. The last, short chunk sets
  // the stream's fail state, but gcount still gives its bytes; the read after it yields 0 and ends
  // the loop.
  char chunk[4096];
  // A routing table is small; more than this is not one.
  while (table.size() < (1u << 20) && in.read(chunk, sizeof(chunk)).gcount() > 0)
    table.append(chunk, static_cast<size_t>(in.gcount()));
  return DefaultGatewayFromRoutes(table);
}

}  // namespace p2plib
