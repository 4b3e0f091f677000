#pragma once
// Size of a file by its path; 0 stands for "no such file".

#include <cstdint>

#include "hux/cstring.h"

// The 64-bit size of the file the path names; 0 when there is none (or it is no regular file).
int64_t GetFileSizeByPath(const Hux::CStringW& path);
