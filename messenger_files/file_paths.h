#pragma once
// Local paths for names that come from outside: a peer's file name or a web file id becomes a path
// component only when it is one harmless component and the result stays inside its folder.

#include "hux/cstring.h"

namespace ns_kelu_messager {

// folder + '/' + name, or empty when the folder is empty, the name is no safe single component, or
// the joined path would leave the folder.
Hux::CStringW MakeFilePathInFolder(const Hux::CStringW& folder, const Hux::CStringW& name);

}  // namespace ns_kelu_messager
