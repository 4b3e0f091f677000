#pragma once
// Width and height of a JPEG, GIF or PNG picture read from its header, without decoding it. The
// header comes from files of any origin: every read stays inside the file, and sizes no format
// allows give no answer.

#include <cstddef>
#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// Largest side accepted from a header: the most a JPEG or GIF can say; PNG may say more, but such
// a picture is no chat attachment and would only overflow the size arithmetic.
inline constexpr uint32_t kMaxImageSide = 65535;

// 1 and the size in pixels, or 0 when the bytes are no picture header we read.
int ParseImageHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
// The same for a file; 0 for an empty path or a file that cannot be read.
int ReadImageHeaderSize(const Hux::CStringW& path, uint32_t* width, uint32_t* height);
// 1 unless the header says a side of 0 or the file holds 10240 bytes or more per pixel; a file
// without a readable header is acceptable.
int IsImageSizeRatioAcceptable(const Hux::CStringW& path);

}  // namespace ns_kelu_messager
