#pragma once
// Application contexts: INI-like files read and written by key and section.
//
// A write outside an update bracket reaches the file at once; between BeginUpdate and the
// matching EndUpdate writes collect and go out together. The file is always replaced as a
// whole (a temporary file renamed over it), so a reader never sees half of it.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API IQVXAppContext {
 public:
  virtual ~IQVXAppContext() = default;

  // True when the key exists; `value` is left as it was otherwise.
  virtual bool ReadString(const char16_t* key, CStringW& value, const char16_t* section) = 0;
  virtual bool WriteString(const char16_t* key, const char16_t* value, const char16_t* section) = 0;
  // True when the key exists and holds a decimal number.
  virtual bool ReadInt64(const char16_t* key, int64_t& value, const char16_t* section) = 0;
  virtual bool WriteInt64(const char16_t* key, int64_t value, const char16_t* section) = 0;

  // Writes what is pending; the context stays usable.
  virtual bool FlushAndClose() = 0;  // 10
  virtual void BeginUpdate() = 0;    // 13
  // Ends the bracket; the outermost one writes the file. False when that write failed.
  virtual bool EndUpdate() = 0;  // 14

  // The value, or `defaultValue` when the key is missing.
  CStringW GetString(const char16_t* key, const char16_t* section, const char16_t* defaultValue) {
    CStringW v(defaultValue);
    ReadString(key, v, section);
    return v;
  }
};

// Opens the file as a context; a missing file is created at the first write (mode 0600).
// Null for an empty path, a folder, an unreadable file or one larger than 16 MiB. The two
// numbers are accepted and ignored. Release with DestroyAppContext.
HUX_API IQVXAppContext* CreateAppContext(const char16_t* path, int reserved1, int reserved2);
// Writes what is pending and deletes the context. The installed default context is left alone.
HUX_API void DestroyAppContext(IQVXAppContext* context);

// The client's default context; null until the host installs one. Not owned.
HUX_API IQVXAppContext* GetAppContext();
HUX_API void HostInstallAppContext(IQVXAppContext* context);

}  // namespace Hux
