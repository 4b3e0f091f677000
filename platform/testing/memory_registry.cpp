/*
 * Implements the registry with a set of sections that exist and a map from section and name to a
 * typed value. Lookups fold both parts first, so spellings that differ only in case reach the same
 * entry, while the change list keeps the unfolded text. Both writers build a Value and hand it to
 * Put, which creates the section, stores the value and then logs the change.
 */
#include "memory_registry.h"

namespace hux_test {

MemoryRegistry::Name MemoryRegistry::Key(platform::RegistryRoot root, const Hux::CStringW& subKey,
                                         const Hux::CStringW& name) {
  return {Fold(platform::RegistrySectionName(root, subKey)), Fold(name)};
}

bool MemoryRegistry::KeyExists(platform::RegistryRoot root, const Hux::CStringW& subKey) {
  return keys_.count(Fold(platform::RegistrySectionName(root, subKey))) > 0;
}

bool MemoryRegistry::CreateKey(platform::RegistryRoot root, const Hux::CStringW& subKey) {
  // Adds just this section, not its parents, and nothing to changes; creating it again has no
  // effect.
  keys_.insert(Fold(platform::RegistrySectionName(root, subKey)));
  return true;
}

bool MemoryRegistry::ReadString(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                                Hux::CStringW& value) {
  auto it = values_.find(Key(root, subKey, name));
  // The type must match: a dword is not turned into text, and the answer is the same false as for
  // a missing value.
  if (it == values_.end() || it->second.isDword) return false;
  value = it->second.text;
  return true;
}

bool MemoryRegistry::ReadDword(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                               uint32_t& value) {
  auto it = values_.find(Key(root, subKey, name));
  if (it == values_.end() || !it->second.isDword) return false;
  value = it->second.dword;
  return true;
}

bool MemoryRegistry::Put(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name, Value v) {
  // Gives the section a key as soon as it holds a value. DeleteValue does not undo this, so
  // KeyExists stays true after the last value is gone.
  CreateKey(root, subKey);
  // Replaces the type along with the content: after a string is written over a dword, ReadDword
  // fails.
  values_[Key(root, subKey, name)] = std::move(v);
  changes.push_back(platform::RegistrySectionName(root, subKey) + u'|' + name);
  return true;
}

bool MemoryRegistry::WriteString(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                                 const Hux::CStringW& value) {
  return Put(root, subKey, name, {false, value, 0});
}

bool MemoryRegistry::WriteDword(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                                uint32_t value) {
  return Put(root, subKey, name, {true, {}, value});
}

bool MemoryRegistry::DeleteValue(platform::RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name) {
  // Deleting an absent value changes nothing, so it must not be logged.
  if (values_.erase(Key(root, subKey, name)) == 0) return false;
  changes.push_back(platform::RegistrySectionName(root, subKey) + u'|' + name);
  return true;
}

}  // namespace hux_test
