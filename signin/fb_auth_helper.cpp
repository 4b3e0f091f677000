#include "signin/fb_auth_helper.h"

CFBAuthHelper::CFBAuthHelper() = default;
CFBAuthHelper::~CFBAuthHelper() { Uninit(); }

int CFBAuthHelper::Init() {
  // No browser engine ships with this build; the container stays absent.
  initialized_ = true;
  return 0;
}

void CFBAuthHelper::Uninit() { initialized_ = false; }
