#pragma once
// The small UDP and address functions of the P2P library. Addresses and ports are in host order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace p2plib {

struct AddressRecord {
  uint16_t port = 0;
  uint32_t address = 0;
};

constexpr uint32_t kLoopbackAddress = 0x7F000001;

// Nothing to start on this system; kept so the helper's start-up reads as it does elsewhere.
bool InitWinsock();
// An IPv4 UDP socket bound to port and address (any address for 0 and 127.0.0.1), or -1.
int OpenUdpSocket(uint16_t port, uint32_t address);
void CloseUdpSocket(int socket);
// Sends the datagram three times, 10 ms apart (port 0: on the connected socket); true when the last
// send wrote every byte.
bool SendUdp(int socket, const uint8_t* bytes, size_t count, uint32_t address, uint16_t port);
// One datagram of at most count bytes; count becomes the bytes received. True when received and a zero
// byte could be written after it.
bool RecvUdp(int socket, uint8_t* buffer, size_t& count, uint32_t& address, uint16_t& port);
// Waits up to timeoutMs for the socket to become readable: 1 readable, 0 timeout, -1 failure.
int WaitReadable(int socket, int timeoutMs);
// 16384..32767.
uint16_t RandomPort();
// "host[:port]"; a port part with anything after its digits takes the default; ports outside
// 1024..65534 fail.
bool ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port, uint16_t defaultPort);
bool ParseAddress(const std::string& text, AddressRecord& out);
// This computer's address as its host name resolves, in dotted text.
std::optional<std::string> LocalIpText();
std::string DottedText(uint32_t address);
// A dotted-quad address of four decimal numbers up to 255 (no other form), host order.
std::optional<uint32_t> ParseDottedQuad(const std::string& text);
// The gateway of the IPv4 default route in a routing table as Linux shows it in /proc/net/route (columns
// Iface, Destination, Gateway, Flags, ... in hexadecimal, network order); none without one.
std::optional<uint32_t> DefaultGatewayFromRoutes(const std::string& table);
// The default gateway from the routing table file (/proc/net/route unless a test names another).
std::optional<uint32_t> DefaultGateway(const std::string& routeFile = "/proc/net/route");

}  // namespace p2plib
