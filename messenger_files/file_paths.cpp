/*
 * Joins a folder and a name into a path, checking the name before the join and the result after
 * it; either refusal gives an empty string, but only a refused name is logged.
 */
#include "messenger_files/file_paths.h"

#include "hux/file.h"
#include "hux/log.h"

namespace ns_kelu_messager {

Hux::CStringW MakeFilePathInFolder(const Hux::CStringW& folder, const Hux::CStringW& name) {
  if (folder.IsEmpty()) return Hux::CStringW();
  if (!Hux::CFileName::SafeComponent(name)) {
    Hux::LogWarning("files", "refused a file name that is no single safe component");
    return Hux::CStringW();
  }
  Hux::CStringW path = Hux::CFileName::Join(folder, name);
  if (!Hux::IsPathInside(path, folder)) return Hux::CStringW();
  return path;
}

}  // namespace ns_kelu_messager
