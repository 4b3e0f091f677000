/*
 * Creates random version 4 GUIDs and prints them as 36 uppercase characters, in narrow or wide
 * form.
 */
#include "hux/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace Hux {
namespace {

void FillRandom(uint8_t* out, size_t n) {
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at the first unfilled byte.
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < n) {
    std::random_device device;  // kernels without getrandom
    for (; got < n; ++got) out[got] = static_cast<uint8_t>(device());
  }
}

}  // namespace

HuxGUID::HuxGUID() {
  FillRandom(bytes_.data(), bytes_.size());
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10: 0xFF becomes 0x4F
  // and 0xBF.
  bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);
  bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

CStringA HuxGUID::ToStringA() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes_[i] >> 4];
    text += kHex[bytes_[i] & 0x0F];
  }
  return CStringA(std::move(text));
}

CStringW HuxGUID::ToString() const {
  CStringA a = ToStringA();
  return CStringW(std::u16string(a.str().begin(), a.str().end()));
}

}  // namespace Hux
