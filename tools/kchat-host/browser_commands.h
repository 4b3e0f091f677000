#pragma once
// The host's stand-in browser: the sign-in helper's container is the scriptable stand-in, and these commands
// play the user's part in it. "browser google|facebook" opens that login page, "browser start" the login page of
// the stored login type, "browser page <url> [title]" lands on a page (as after the user signed in),
// "browser fail <url> <code>" fails to load one. Each page the helper opens prints
// "host: browser opened <address without query>". Main thread.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// Offers the stand-in engine to the module; before after-init, when the sign-in helper makes its container.
void InstallStandInBrowser();
// "browser ..."; false when the line is not one.
bool RunBrowserCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out);
