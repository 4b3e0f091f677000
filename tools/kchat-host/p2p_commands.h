#pragma once
// The host's network probe command: the P2P library's NAT type probe and UPnP port mapping, run here on
// the command's thread with the results printed.

#include <iosfwd>
#include <string>
#include <vector>

// "p2p <serverA> <serverB> [ssdp HOST:PORT]"; false when the line is not this command.
bool RunP2PCommand(const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kP2PCommandsHelp[] =
    "p2p <serverA> <serverB> [<ssdp-host:port>] (NAT type probe against probe servers A (port 3478) and B\n"
    "  (3478 and 3479), then a UPnP mapping test with the gateway SSDP finds (or the one at ssdp-host:port);\n"
    "  HTTP goes through the web-service stand-in; prints \"host: p2p nat ...\" and \"host: p2p upnp ...\"),\n";
