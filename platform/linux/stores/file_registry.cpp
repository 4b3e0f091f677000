/*
 * Imitates a registry with an INI file: a root and subkey become a section name, and each value is
 * one entry with a type tag in front. FileRegistry caches nothing; each operation parses the whole
 * file, and each change writes it back by atomic replacement. A missing file counts as an empty
 * registry, while an unreadable one makes the operation fail. The Read, Write and Delete functions
 * at the end work on the registry the host installed and return 1 or 0, giving 0 when there is
 * none.
 */
#include <atomic>

#include "hux/data_dir.h"
#include "hux/number.h"
#include "hux/registry.h"
#include "ini_document.h"

namespace platform {
namespace {

// Not owned: whoever installs a registry keeps it alive and must clear the pointer before
// destroying it.
std::atomic<Registry*> g_registry{nullptr};

// The tag keeps the types apart: the string "5" is stored as s:5 and the number 5 as d:5, and
// reading with the other type fails.
constexpr char16_t kStringTag[] = u"s:";
constexpr char16_t kDwordTag[] = u"d:";

// "d:" followed by a decimal or 0x-hex number that fits 32 bits.
bool ParseDword(const Hux::CStringW& text, uint32_t& out) {
  if (text.Left(2) != kDwordTag) return false;
  Hux::CStringW digits = text.Mid(2);
  uint64_t v = 0;
  if (digits.Left(2).CompareNoCase(u"0x") == 0) {
    // At least one and at most eight digits after 0x, so the value fits 32 bits and v cannot
    // overflow.
    if (digits.GetLength() <= 2 || digits.GetLength() > 10) return false;
    const Hux::CStringW hex = digits.Mid(2);
    for (char16_t c : hex.str()) {
      int d = (c >= u'0' && c <= u'9')   ? c - u'0'
              : (c >= u'a' && c <= u'f') ? c - u'a' + 10
              : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                         : -1;
      if (d < 0) return false;
      // For 0x1F: first 1, then 1 * 16 + 15 = 31.
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else if (!Hux::StringToUInt64(digits, &v) || v > UINT32_MAX) {
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

class FileRegistry : public Registry {
 public:
  explicit FileRegistry(std::string path) : path_(std::move(path)) {}

  bool KeyExists(RegistryRoot root, const Hux::CStringW& subKey) override {
    hux_internal::IniDocument doc;
    return Load(doc) && doc.HasSection(RegistrySectionName(root, subKey));
  }
  bool CreateKey(RegistryRoot root, const Hux::CStringW& subKey) override {
    hux_internal::IniDocument doc;
    if (!Load(doc)) return false;
    Hux::CStringW section = RegistrySectionName(root, subKey);
    // An existing key is a success and needs no write.
    if (doc.HasSection(section)) return true;
    doc.AddSection(section);
    return Save(doc);
  }
  bool ReadString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                  Hux::CStringW& value) override {
    Hux::CStringW raw;
    // `value` is assigned only after the tag matched, so a failed read leaves the caller's text
    // alone.
    if (!Read(root, subKey, name, raw) || raw.Left(2) != kStringTag) return false;
    value = raw.Mid(2);
    return true;
  }
  bool ReadDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, uint32_t& value) override {
    Hux::CStringW raw;
    return Read(root, subKey, name, raw) && ParseDword(raw, value);
  }
  bool WriteString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                   const Hux::CStringW& value) override {
    return Write(root, subKey, name, Hux::CStringW(kStringTag) + value);
  }
  bool WriteDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, uint32_t value) override {
    return Write(root, subKey, name, Hux::CStringW(kDwordTag) + Hux::UInt64ToStringW(value));
  }
  // The chain stops at the first failure: an absent value gives false and the file is not
  // rewritten.
  bool DeleteValue(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name) override {
    hux_internal::IniDocument doc;
    return Load(doc) && doc.Remove(RegistrySectionName(root, subKey), name) && Save(doc);
  }

 private:
  bool Load(hux_internal::IniDocument& doc) {
    std::string text;
    bool missing = false;
    if (!hux_internal::ReadSmallFile(path_, text, missing)) return false;
    doc = hux_internal::IniDocument::Parse(text);
    return true;
  }
  bool Save(const hux_internal::IniDocument& doc) { return hux_internal::WriteFileAtomically(path_, doc.Serialize()); }
  bool Read(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, Hux::CStringW& raw) {
    hux_internal::IniDocument doc;
    return Load(doc) && doc.Get(RegistrySectionName(root, subKey), name, raw);
  }
  bool Write(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, const Hux::CStringW& raw) {
    hux_internal::IniDocument doc;
    // Stop here when the file exists but cannot be read: saving a fresh document would wipe the
    // other entries.
    if (!Load(doc)) return false;
    doc.Set(RegistrySectionName(root, subKey), name, raw);
    return Save(doc);
  }

  std::string path_;
};

}  // namespace

// Trailing backslashes are cut so that both spellings of a key reach one section: under the
// current user root, `Foo\` and `Foo` both give `HKCU\Foo`. An empty subkey gives the bare prefix,
// and a root other than the first two tested gives HKLM.
Hux::CStringW RegistrySectionName(RegistryRoot root, const Hux::CStringW& subKey) {
  Hux::CStringW key = subKey;
  while (!key.IsEmpty() && key.GetAt(key.GetLength() - 1) == u'\\') key = key.Left(key.GetLength() - 1);
  const char16_t* prefix = root == RegistryRoot::kClassesRoot   ? u"HKCR"
                           : root == RegistryRoot::kCurrentUser ? u"HKCU"
                                                                : u"HKLM";
  return key.IsEmpty() ? Hux::CStringW(prefix) : Hux::CStringW(prefix) + u'\\' + key;
}

std::unique_ptr<Registry> OpenFileRegistry(const std::string& utf8Path) {
  if (utf8Path.empty()) return nullptr;
  return std::make_unique<FileRegistry>(utf8Path);
}

std::unique_ptr<Registry> OpenDefaultRegistry() {
  std::string data = Hux::GetDataDirectoryUtf8();
  return data.empty() ? nullptr : OpenFileRegistry(data + "/registry.ini");
}

Registry* GetRegistry() { return g_registry.load(); }
void HostInstallRegistry(Registry* registry) { g_registry.store(registry); }

// A text longer than maxChars is refused, not cut: with maxChars 4, "abcde" gives 0 and `value`
// keeps its old content.
int ReadRegistryString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, Hux::CStringW& value,
                       int maxChars) {
  Registry* r = GetRegistry();
  Hux::CStringW read;
  if (!r || !r->ReadString(root, subKey, name, read) || read.GetLength() > maxChars) return 0;
  value = read;
  return 1;
}

int ReadRegistryDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, uint32_t& value) {
  Registry* r = GetRegistry();
  return r && r->ReadDword(root, subKey, name, value) ? 1 : 0;
}

int WriteRegistryString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                        const Hux::CStringW& value) {
  Registry* r = GetRegistry();
  return r && r->WriteString(root, subKey, name, value) ? 1 : 0;
}

int WriteRegistryDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, uint32_t value) {
  Registry* r = GetRegistry();
  return r && r->WriteDword(root, subKey, name, value) ? 1 : 0;
}

int DeleteRegistryValue(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name) {
  Registry* r = GetRegistry();
  return r && r->DeleteValue(root, subKey, name) ? 1 : 0;
}

}  // namespace platform

namespace Hux {

CStringW GetUserConfigFromRegistry(const CStringW& name) {
  platform::Registry* r = platform::GetRegistry();
  if (!r) return {};
  // The machine-wide value wins over the user's; an empty one counts as not set, so the search
  // goes on.
  for (auto root : {platform::RegistryRoot::kLocalMachine, platform::RegistryRoot::kCurrentUser}) {
    CStringW value;
    if (r->ReadString(root, kUserConfigKey, name, value) && !value.IsEmpty()) return value;
  }
  return {};
}

}  // namespace Hux
