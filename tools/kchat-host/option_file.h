#pragma once
// Files and folders named by the host's options. A file must be a regular file: it is opened without waiting
// (a FIFO with no writer would otherwise hold the start in open) and anything else (a FIFO, a device, a
// folder) is refused at once. It is read with its bound applied while reading: a huge file is refused after one
// byte past the bound, not read whole first. A folder counts as writable once a file could be made in it (not
// by its mode bits, which root passes also on a read-only file system such as /proc).

#include <cstddef>
#include <string>

enum class OptionFileRead { kRead, kCannotRead, kNotRegularFile, kTooLarge };

// Reads at most `maxBytes` of `path` into *text; kTooLarge when the file holds more.
OptionFileRead ReadOptionFile(const std::string& path, size_t maxBytes, std::string* text);
// Why a read failed, after the file's name: "cannot be read", "is not a regular file", "is larger than <bound>".
std::string OptionFileProblem(OptionFileRead read, const std::string& bound);

// The PEM certificates a trust file (--chat-ca, --callout-ca) holds; 0 for one that holds none, cannot be
// read or is larger than kMaxTrustFileBytes (then *error says which).
inline constexpr size_t kMaxTrustFileBytes = 4u << 20;
int CountTrustFileCertificates(const std::string& path, std::string* error);

// True when a file can be made (and removed) in `folder`; else false with errno set.
bool CanWriteIn(const std::string& folder);
