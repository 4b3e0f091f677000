// Exporting a meeting as an iCalendar file.

#include "hux/file.h"
#include "hux/guid.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "qv_webservice/meeting_item.h"
#include "scheduling/ics_text.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/user_profile.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {
// Passed to GetSpecialDirectory to choose the folder that ExportIcs writes into.
constexpr int kIcsFolderKind = 5;
constexpr int64_t kLastCalendarSecond = 253402300799;  // 9999-12-31 23:59:59 UTC
}  // namespace

// On entry path may hold a base name without extension; when it is empty the meeting number is
// used instead. It becomes the full path of the written file only when 1 is returned; a refusal or
// failure returns 0 and leaves it as it was.
int CKLPTMeetingMgr::ExportIcs(MeetingItem* item, Hux::CStringW& path, int) {
  if (!item) return 0;
  const Hux::CStringW number = Hux::Int64ToStringW(item->GetMeetingNumber());
  // The base name becomes a file name: only a plain name is taken.
  const Hux::CStringW base = path.IsEmpty() ? number : path;
  if (!Hux::CFileName::SafeComponent(base)) {
    Hux::LogWarning("meetings", "calendar export refused an unsafe file name");
    return 0;
  }
  const Hux::CStringW folder = Hux::CFileName::GetSpecialDirectory(kIcsFolderKind, 1);
  if (folder.IsEmpty()) return 0;
  const Hux::CStringW fullPath = Hux::CFileName::Join(folder, base + u".ics");

  Hux::CStringW curVer;
  platform::ReadRegistryString(platform::RegistryRoot::kClassesRoot, u"Outlook.Application\\CurVer", u"", curVer, 1024);
  IcsMeeting m;
  m.now = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
  if (item->IsPMIMeeting()) {
    // A personal meeting is written as one hour starting at the moment of export, so its stored
    // start and duration are not read here.
    m.start = m.now;
    m.end = m.now + 3600;
  } else {
    m.start = item->GetStartTime();
    // The duration is in minutes: 90 adds 5400 seconds. The cast makes the product 64 bits wide.
    m.end = m.start + 60 * static_cast<int64_t>(item->GetDuration());
    // A calendar time has a four-digit year: a meeting outside it cannot be written.
    if (item->GetDuration() < 0 || m.start < 0 || m.end > kLastCalendarSecond) {
      Hux::LogWarning("meetings", "calendar export refused a meeting outside the calendar's years");
      return 0;
    }
  }
  m.description = item->GetDescription();
  // The hook gets the description's address and can rewrite it, so it has to run before
  // BuildIcsText reads m.
  if (IsVazCustomized()) RunVazFeatureHook(13, item, &m.description);
  m.location = item->GetJoinUrl();
  m.topic = item->GetTopic();
  // Exporting the same meeting twice gives two different uids.
  m.uid = Hux::HuxGUID().ToString();
  m.outlookMajorVersion = OutlookMajorVersionFrom(curVer);
  if (IQVXPTUserProfile* profile = Profile()) {
    m.hasProfile = true;
    m.email = profile->GetLoginName();
  }
  const std::string utf8 = Hux::Utf16ToUtf8(BuildIcsText(m).view());

  Hux::CFile file;
  if (!file.CreateAlways(fullPath, Hux::CFile::kRead | Hux::CFile::kWrite) || !Hux::CFileName::Exists(fullPath))
    return 0;
  if (!file.Write(utf8.data(), utf8.size())) {
    file.Close();
    return 0;
  }
  file.Close();
  path = fullPath;
  return 1;
}
