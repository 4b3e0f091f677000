#pragma once
// The host's phone-number and contacts requests through the address-book helper: "phone register <number>
// <country code> [text]", "phone verify <number> <code>", "phone unregister" and "phone match
// <name>=<number>..." (the address book to match, kept in memory by the host). Each prints "host: phone
// <request> -> 1" when sent, else "-> 0 error <code> (<cause>)"; the web-service stand-in's
// script answers the request (rules on main places 68 to 71) and the answer prints as ui.OnPhoneResult.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is none of them.
bool RunPhoneCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
