/*
 * Turns user names into file names, and reads and writes whole files, reporting failure through
 * the returned bool.
 */
#include "tools/kchat-host/stand_in_store_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {
constexpr size_t kMaxUserChars = 128;
}  // namespace

std::string SafeUserFileName(const std::string& user) {
  std::string name = user.substr(0, kMaxUserChars);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == '@';
    if (!plain) c = '_';
  }
  // Runs after the replacement: an empty name becomes "_" and ".x" becomes "_.x".
  if (name.empty() || name[0] == '.') name.insert(0, "_");
  return name;
}

bool ReadBoundedFile(const std::string& path, size_t maxBytes, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte of room beyond the limit tells a full file from one too large: with maxBytes 4, a
  // file of 9 bytes reads 5 and fails.
  text->assign(maxBytes + 1, '\0');
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  text->resize(static_cast<size_t>(in.gcount()));
  return text->size() <= maxBytes;
}

bool WriteFileWhole(const std::string& folder, const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    // A folder or file that could not be made shows up here, before the rename, so the old text
    // stays.
    if (!file.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}
