#pragma once
// A shared library loaded by absolute path for as long as the object lives. The module names libraries as
// "X.dll"; here that is the file libX.so. Libraries are never looked up by bare name.

#include <string>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Unload(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // "X.dll" (any letter case of the extension) -> "libX.so"; other names unchanged.
  static std::string NativeFileName(const std::string& fileName);

  // Loads `fileName` from `folder`, which must be absolute; false (and nothing held) otherwise.
  bool Load(const CStringW& folder, const CStringW& fileName);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace Hux
