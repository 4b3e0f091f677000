#pragma once
// Result codes of the sign-in entry points.

constexpr int kLoginQueued = 0;
constexpr int kLoginNoWebService = 1;
constexpr int kLoginNoSavedToken = 4;
constexpr int kLoginEmptyInput = 6;
constexpr int kLoginRequestRefused = 11;
constexpr int kLoginRejectedCallback = 6000;
constexpr int kLoginRefusedDomain = 6001;
