#include "signin/fb_auth_helper.h"

CFBAuthHelper::CFBAuthHelper() = default;
CFBAuthHelper::~CFBAuthHelper() { Uninit(); }

int CFBAuthHelper::Init() {
  // No browser engine ships with this build; the container stays absent.
  initialized_ = true;
  return 0;
}

void CFBAuthHelper::Uninit() { initialized_ = false; }

int CFBAuthHelper::IsOwnRequestId(const Hux::CStringA& id) {
  if (id.IsEmpty()) return 0;
  for (const Hux::CStringA& own : requestIds_) {
    if (own == id) return 1;
  }
  return 0;
}

int CFBAuthHelper::CheckCallbackToken(const Hux::CStringA&, Hux::CStringA& out) {
  out.Empty();
  return 0;
}
