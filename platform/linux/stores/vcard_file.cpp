#include "hux/vcard_file.h"

#include "hux/file.h"
#include "hux/number.h"

namespace Hux {

CStringW KLGetVCardFileName(int32_t loginType, const CStringW& id, int /*flag*/) {
  // The id comes from a server or a peer: only a single safe component may name the file, and the whole
  // name with its type and extension must still fit one component.
  if (!CFileName::SafeComponent(id)) return CStringW();
  CStringW name = IntToStringW(loginType);
  name += u'_';
  name += id;
  name += u".jpg";
  if (!CFileName::SafeComponent(name)) return CStringW();
  const CStringW user = CFileName::GetSpecialDirectory(CFileName::kUserFolder, 1);
  if (user.IsEmpty()) return CStringW();
  const CStringW folder = CFileName::Join(user, u"vcard");
  if (!CFileName::IsDirectory(folder) && !CFileName::CreateDirectories(folder)) return CStringW();
  return CFileName::Join(folder, name);
}

}  // namespace Hux
