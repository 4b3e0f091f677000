/*
 * Turns type codes into extensions by a fixed table: {1, 4, 9} gives jpg and png, and 9 is passed
 * over.
 */
#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

std::set<Hux::CStringW> ExtensionsOfTypes(const std::set<int32_t>& types) {
  std::set<Hux::CStringW> extensions;
  for (int32_t type : types) {
    if (type == 1) extensions.insert(u"jpg");
    if (type == 4) extensions.insert(u"png");
    if (type == 5) extensions.insert(u"gif");
  }
  return extensions;
}

}  // namespace ns_kelu_messager
