/*
 * Implements the app context as string values in an INI file that is read once at creation and
 * then held in memory. Reads come from memory; a write changes the document and saves the file at
 * once, unless BeginUpdate has opened a batch, in which case the outermost EndUpdate saves.
 * Unsaved changes are also written by FlushAndClose and by the destructor.
 */
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "hux/app_context.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "ini_document.h"

namespace Hux {
namespace {

std::atomic<IQVXAppContext*> g_default{nullptr};

class IniAppContext : public IQVXAppContext {
 public:
  IniAppContext(std::string path, hux_internal::IniDocument doc) : path_(std::move(path)), doc_(std::move(doc)) {}
  ~IniAppContext() override { Save(); }

  bool ReadString(const char16_t* key, CStringW& value, const char16_t* section) override {
    return key && doc_.Get(CStringW(section), CStringW(key), value);
  }
  bool WriteString(const char16_t* key, const char16_t* value, const char16_t* section) override {
    if (!key) return false;
    // A value the file already holds is not written again: a start that sets one rewrites nothing.
    CStringW held;
    if (!doc_.Get(CStringW(section), CStringW(key), held) || held != CStringW(value)) {
      doc_.Set(CStringW(section), CStringW(key), CStringW(value));
      dirty_ = true;
    }
    // Inside a batch, true only means the value is held in memory. Outside, Save runs for an
    // unchanged value too, which retries an earlier failed save, since dirty_ is still set.
    return depth_ > 0 || Save();
  }
  bool ReadInt64(const char16_t* key, int64_t& value, const char16_t* section) override {
    CStringW text;
    return ReadString(key, text, section) && StringToInt64(text, &value);
  }
  bool WriteInt64(const char16_t* key, int64_t value, const char16_t* section) override {
    return WriteString(key, Int64ToStringW(value).c_str(), section);
  }
  bool FlushAndClose() override {
    // Ends open batches at any depth, so later writes save at once again.
    depth_ = 0;
    return Save();
  }
  void BeginUpdate() override { ++depth_; }
  bool EndUpdate() override {
    // Two BeginUpdate calls give depth 2: the first EndUpdate returns at 1, the second reaches 0
    // and saves. An unmatched call just saves.
    if (depth_ > 0 && --depth_ > 0) return true;
    return Save();
  }

 private:
  bool Save() {
    if (!dirty_) return true;
    if (!hux_internal::WriteFileAtomically(path_, doc_.Serialize())) return false;
    dirty_ = false;
    return true;
  }

  std::string path_;
  hux_internal::IniDocument doc_;
  int depth_ = 0;
  bool dirty_ = false;
};

}  // namespace

IQVXAppContext* CreateAppContext(const char16_t* path, int, int) {
  if (!path || !*path) return nullptr;
  std::string native = Utf16ToUtf8(std::u16string_view(path));
  std::string text;
  bool missing = false;
  if (!hux_internal::ReadSmallFile(native, text, missing)) return nullptr;
  if (missing) {
    // The folder must exist for the first write to succeed.
    size_t slash = native.rfind('/');
    // "app.ini" gives ".", "/app.ini" gives "/", "/a/app.ini" gives "/a".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  }
  return new IniAppContext(std::move(native), hux_internal::IniDocument::Parse(text));
}

void DestroyAppContext(IQVXAppContext* context) {
  // The installed context is left alone, because GetAppContext still hands it out.
  if (context && context != g_default.load()) delete context;
}

IQVXAppContext* GetAppContext() { return g_default.load(); }
void HostInstallAppContext(IQVXAppContext* context) { g_default.store(context); }

}  // namespace Hux
