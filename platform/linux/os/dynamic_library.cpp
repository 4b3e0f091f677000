/*
 * Loads a shared library given by its Windows-style name and looks up symbols in it. An object
 * holds at most one library, and pointers from Symbol() are not to be used after Unload().
 */
#include "hux/dynamic_library.h"

#include <dlfcn.h>

#include "hux/string_convert.h"

namespace Hux {

std::string DynamicLibrary::NativeFileName(const std::string& fileName) {
  constexpr size_t kExtLength = 4;  // ".dll"
  if (fileName.size() <= kExtLength) return fileName;
  std::string ext = fileName.substr(fileName.size() - kExtLength);
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // "Codec.DLL" becomes "libCodec.so"; a name with another ending is left alone.
  if (ext != ".dll") return fileName;
  return "lib" + fileName.substr(0, fileName.size() - kExtLength) + ".so";
}

bool DynamicLibrary::Load(const CStringW& folder, const CStringW& fileName) {
  // The earlier library is let go even if the new load then fails.
  Unload();
  std::string dir = ToUtf8String(folder);
  std::string file = NativeFileName(ToUtf8String(fileName));
  // A bare name in an absolute folder is required, so neither the loader's search path nor the
  // working directory decides what is loaded.
  if (dir.empty() || dir[0] != '/' || file.empty() || file.find('/') != std::string::npos) return false;
  if (dir.back() != '/') dir += '/';
  handle_ = dlopen((dir + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void DynamicLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ && name ? dlsym(handle_, name) : nullptr; }

}  // namespace Hux
