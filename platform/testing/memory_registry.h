/*
 * Holds a registry in memory for code that works through the platform interface. Keys are tracked
 * apart from values, so a key can exist while it has none. Text and dwords share one map, so a
 * name holds one or the other, and the latest write decides which.
 */
#pragma once
// Registry for tests: keys and typed values in maps, matched without regard to ASCII case.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/registry.h"

namespace hux_test {

class MemoryRegistry : public platform::Registry {
 public:
  bool KeyExists(platform::RegistryRoot root, const Hux::CStringW& subKey) override;
  bool CreateKey(platform::RegistryRoot root, const Hux::CStringW& subKey) override;
  bool ReadString(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                  Hux::CStringW& value) override;
  bool ReadDword(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                 uint32_t& value) override;
  bool WriteString(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                   const Hux::CStringW& value) override;
  bool WriteDword(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                  uint32_t value) override;
  bool DeleteValue(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name) override;

  // Every write and delete as "<section>|<name>", in order.
  std::vector<Hux::CStringW> changes;

 private:
  // The flag tells which of the other two fields counts. The writers fill this struct by position,
  // so the order of the fields must stay as it is.
  struct Value {
    bool isDword = false;
    Hux::CStringW text;
    uint32_t dword = 0;
  };
  using Name = std::pair<Hux::CStringW, Hux::CStringW>;  // folded section, folded name
  // Takes the text by value, so the lowering changes a copy and the caller's spelling survives for
  // the change list.
  static Hux::CStringW Fold(Hux::CStringW text) {
    text.MakeLower();
    return text;
  }
  Name Key(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name);
  bool Put(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, Value v);

  // Folded section names, including those made by CreateKey alone; anything looked up here must be
  // folded first.
  std::set<Hux::CStringW> keys_;
  std::map<Name, Value> values_;
};

}  // namespace hux_test
