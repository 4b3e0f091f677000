#pragma once
// The partner edition's SSO login page, built from the stored SSO domain and the UI's language.

#include <cstdint>

#include "hux/cstring.h"

// Hooks 5 and 6 of the partner hook table.
void RunSignInHelperHook(int hookId, int argCount, const intptr_t* args);
// Sets `url` and `result` = 1 when an SSO domain is stored; both unchanged otherwise.
void BuildPartnerSSOLoginURL(Hux::CStringA& url, const Hux::CStringW& language, int& result);
