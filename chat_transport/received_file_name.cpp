#include "chat_transport/received_file_name.h"

#include <string>

#include "hux/file.h"

namespace ns_kelu_messager {

namespace {

// Longer tails are no extension worth keeping: the name is cut from its end instead.
constexpr size_t kMaxKeptExtensionBytes = 32;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Hux::CStringW FitFileName(const Hux::CStringW& name, size_t maxBytes) {
  // The bytes the file system gets: ill-formed UTF-16 is already replaced here, so every cut below lands
  // between whole sequences of well-formed UTF-8.
  const std::string bytes = Hux::CFileName::ToNative(name);
  if (bytes.size() <= maxBytes) return name;
  std::string extension;
  const size_t dot = bytes.rfind('.');
  if (dot != std::string::npos && dot > 0 && bytes.size() - dot <= kMaxKeptExtensionBytes)
    extension = bytes.substr(dot);
  const std::string stem = bytes.substr(0, bytes.size() - extension.size());
  if (extension.size() >= maxBytes) return Hux::CStringW();
  size_t cut = maxBytes - extension.size();
  while (cut > 0 && IsContinuationByte(stem[cut])) --cut;
  if (cut == 0) return Hux::CStringW();
  return Hux::CFileName::FromNative(stem.substr(0, cut) + extension);
}

}  // namespace ns_kelu_messager
