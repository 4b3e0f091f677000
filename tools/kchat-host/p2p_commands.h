#pragma once
// The host's network probe command: the P2P library's NAT type probe and UPnP port mapping, run here on
// the command's thread with the results printed.

#include <iosfwd>
#include <string>
#include <vector>

// "p2p <serverA> <serverB> [HOST:PORT [PORT-A PORT-B]]"; false when the line is not this command.
bool RunP2PCommand(const std::vector<std::string>& words, std::ostream& out);
