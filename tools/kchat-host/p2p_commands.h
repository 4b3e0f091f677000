#pragma once
// The host's network probe command: the P2P library's NAT type probe and UPnP port mapping, run here on
// the command's thread with the results printed.

#include <iosfwd>
#include <string>
#include <vector>

// "p2p <serverA> <serverB> [HOST:PORT [PORT-A PORT-B]]"; false when the line is not this command.
bool RunP2PCommand(const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kP2PCommandsHelp[] =
    "p2p <serverA> <serverB> [<ssdp-host:port> [<probe-port-A> <probe-port-B>]] (NAT type probe against probe\n"
    "  servers A (port 3478, or probe-port-A) and B (3478 and 3479, or the two given ports), then a UPnP\n"
    "  mapping test with the default gateway's SSDP answer (or the gateway at ssdp-host:port);\n"
    "  HTTP goes through the web-service stand-in; prints \"host: p2p nat ...\" and \"host: p2p upnp ...\"),\n";
