/*
 * Finds out which plug-in versions are installed, fetches newer installers and describes them in a
 * manifest, and also builds the meeting JSON and reads launch parameters for the plug-ins. An
 * update runs as a chain: IsCheckDue, CheckForUpdate, OnVersionInfo, then OnDownloadDone, tied
 * together by pendingRequestId_. The version and notes kept by OnVersionInfo are what
 * OnDownloadDone writes to the manifest, which ReadReadyPackageVersion later reads back to see
 * whether a package is waiting. The Lync helper drives its checks from idle time, while the
 * Outlook helper has no idle hook and relies on its owner to make the calls.
 */
#include "maintenance/plugin_download_helper.h"

#include <json/value.h>

#include "sync/json_writer.h"
#include "hux/app_context.h"
#include "hux/file.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "maintenance/md5.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

constexpr char16_t kOutlookKey[] = u"CLSID\\{6C1F2E4A-3B7D-4E59-9A0C-8D2B5F7E1A34}\\InprocServer32";
constexpr char16_t kLyncKeys[2][96] = {
    u"SOFTWARE\\Microsoft\\Office\\15.0\\Lync\\SessionManager\\Apps\\{A2D5C8E1-7F34-4B6A-9E0D-3C1B8F5A2D76}",
    u"SOFTWARE\\Microsoft\\Communicator\\SessionManager\\Apps\\{A2D5C8E1-7F34-4B6A-9E0D-3C1B8F5A2D76}"};
constexpr char16_t kManifest[] = u"version.json";
constexpr char16_t kSettingsSection[] = u"CorvelChat";
constexpr size_t kMaxManifestBytes = 64 * 1024;
constexpr size_t kRegistryValueChars = 519;

// The result ends in a path separator, so callers append a file name directly. It is empty when
// there is no shared folder, and asking for the path also creates the folder.
Hux::CStringW UpdateFolder(const char16_t* pluginFolder) {
  Hux::CStringW base = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kSharedFolder, 1);
  if (base.IsEmpty()) return base;
  Hux::CStringW folder = Hux::CFileName::Join(Hux::CFileName::Join(base, pluginFolder), u"CheckForUpdate");
  Hux::CFileName::CreateDirectories(folder);
  return folder + Hux::kPathSep;
}

// The keys are tried in array order, so the Office 15.0 entry wins when both exist. The pointer
// refers to the static table and needs no freeing; null means neither key is there.
const char16_t* LyncKey() {
  for (const char16_t* key : kLyncKeys)
    if (platform::GetRegistry() && platform::GetRegistry()->KeyExists(platform::RegistryRoot::kLocalMachine, key))
      return key;
  return nullptr;
}

Hux::CStringW VersionValue(platform::RegistryRoot root, const char16_t* key) {
  Hux::CStringW v;
  if (!key || !platform::ReadRegistryString(root, key, u"Version", v, kRegistryValueChars)) return {};
  int major = 0, minor = 0, build = 0;
  if (!IsPluginVersionText(v)) return {};
  ParsePluginVersion(v, major, minor, build);
  return Hux::FromUtf8(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build));
}

bool ReadFileText(const Hux::CStringW& path, size_t limit, std::string& out) {
  Hux::CFile file;
  if (!file.OpenExisting(path, Hux::CFile::kRead)) return false;
  int64_t length = file.GetLength();
  // Checked before the resize, so an oversized file never costs its own length in memory.
  if (length < 0 || static_cast<uint64_t>(length) > limit) return false;
  out.resize(static_cast<size_t>(length));
  // A short read counts as failure, so a cut-off text is not handed on as complete.
  return file.Read(out.data(), out.size()) == length;
}

// Reads in 64 KB blocks, so a large installer is never held in memory whole. An open or read error
// gives an empty text, which cannot match the non-empty checksum it is compared with.
Hux::CStringA FileMd5(const Hux::CStringW& path) {
  Hux::CFile file;
  if (!file.OpenExisting(path, Hux::CFile::kRead)) return {};
  Fenlo::MD5 md5;
  char block[64 * 1024];
  for (;;) {
    int64_t n = file.Read(block, sizeof(block));
    if (n < 0) return {};
    if (n == 0) break;
    md5.Update(block, static_cast<size_t>(n));
  }
  return md5.HexDigest();
}

bool EqualsNoCase(const Hux::CStringW& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

}  // namespace

// Checks the characters and the length, not the shape: "1..2" passes. What matters is that no path
// separator gets through, because the text becomes a file name in MakeMsiName.
bool IsPluginVersionText(const Hux::CStringW& text) {
  if (text.IsEmpty() || text.GetLength() > kMaxVersionChars) return false;
  for (char16_t c : text.str())
    if (!(c == u'.' || (c >= u'0' && c <= u'9'))) return false;
  return true;
}

void ParsePluginVersion(const Hux::CStringW& text, int& major, int& minor, int& build) {
  if (text.GetLength() > kMaxVersionChars) return;
  int* outs[3] = {&major, &minor, &build};
  int position = 0;
  for (int part = 0; part < 3; ++part) {
    if (position > text.GetLength()) break;
    int dot = text.Find(u'.', position);
    Hux::CStringW piece = text.Mid(position, (dot < 0 ? text.GetLength() : dot) - position);
    int32_t value = 0;
    if (Hux::StringToInt(piece, &value)) *outs[part] = value;
    if (dot < 0) break;
    position = dot + 1;
  }
}

// Parts compare as numbers, so "5.10" is newer than "5.9" although it sorts lower as text. Parts
// that are absent stay 0: "5.1" equals "5.1.0", and an empty version is older than anything above
// 0.0.0.
int ComparePluginVersions(const Hux::CStringW& a, const Hux::CStringW& b) {
  int va[3] = {0, 0, 0}, vb[3] = {0, 0, 0};
  ParsePluginVersion(a, va[0], va[1], va[2]);
  ParsePluginVersion(b, vb[0], vb[1], vb[2]);
  for (int i = 0; i < 3; ++i)
    if (va[i] != vb[i]) return va[i] > vb[i] ? 1 : -1;
  return 0;
}

Hux::CStringW MakeMsiName(const Hux::CStringW& version) { return version + u".msi"; }

// The folder must already end in a separator. Every doubt about the manifest or its package yields
// an empty version, which OnVersionInfo takes as nothing waiting.
Hux::CStringW ReadReadyPackageVersion(const Hux::CStringW& folder, const Hux::CStringW& installed) {
  std::string text;
  Json::Value manifest;
  if (!ReadFileText(folder + kManifest, kMaxManifestBytes, text) ||
      !Hux::ParseOutsideJsonObject(text, &manifest))
    return {};
  Hux::CStringW version = manifest["version"].isString() ? Hux::FromUtf8(manifest["version"].asString()) : u"";
  // Once a package has been installed, its own manifest compares equal here and stops counting, so
  // a leftover manifest need not be deleted.
  if (!IsPluginVersionText(version) || ComparePluginVersions(version, installed) <= 0) return {};
  if (!manifest["installer"].isString()) return {};
  Hux::CStringW installer = Hux::FromUtf8(manifest["installer"].asString());
  // The installer must be a file of this folder, not a path elsewhere.
  if (!Hux::CFileName::SafeComponent(installer)) return {};
  Hux::CStringW package = folder + installer;
  // A negative size means the installer cannot be found, so a manifest without its package is not
  // reported as ready.
  if (Hux::CFileName::GetFileSize(package) < 0) return {};
  // A manifest that names a checksum is held to it.
  if (manifest["checkSum"].isString() && !manifest["checkSum"].asString().empty() &&
      FileMd5(package).CompareNoCase(manifest["checkSum"].asCString()) != 0)
    return {};
  return version;
}

int IsOutlookPluginInstalled() {
  platform::Registry* r = platform::GetRegistry();
  return r && r->KeyExists(platform::RegistryRoot::kClassesRoot, kOutlookKey) ? 1 : 0;
}
Hux::CStringW GetOutlookPluginVersion() {
  return IsOutlookPluginInstalled() ? VersionValue(platform::RegistryRoot::kClassesRoot, kOutlookKey) : u"";
}
Hux::CStringW GetOutlookPluginUpdateFolder() { return UpdateFolder(u"CORVEL Outlook Plugin"); }
Hux::CStringW GetReadyOutlookPluginVersion() {
  return ReadReadyPackageVersion(GetOutlookPluginUpdateFolder(), GetOutlookPluginVersion());
}
int IsLyncPluginInstalled() { return LyncKey() ? 1 : 0; }
Hux::CStringW GetLyncPluginVersion() { return VersionValue(platform::RegistryRoot::kLocalMachine, LyncKey()); }
Hux::CStringW GetLyncPluginUpdateFolder() { return UpdateFolder(u"CORVEL Lync Plugin"); }
Hux::CStringW GetReadyLyncPluginVersion() {
  return ReadReadyPackageVersion(GetLyncPluginUpdateFolder(), GetLyncPluginVersion());
}

// Returns 0 and leaves out untouched for a null item or meeting number 0. The item's "off" getters
// are turned round here, so the JSON states what is enabled.
int BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out) {
  if (!item || item->GetMeetingNumber() == 0) return 0;
  auto text = [](const Hux::CStringW& t) { return Json::Value(Hux::ToUtf8String(t)); };
  // Written as decimal strings, which keeps 64-bit values exact for readers that hold JSON numbers
  // as doubles.
  auto number = [](int64_t n) { return Json::Value(std::to_string(n)); };
  const bool voip = item->IsVoIPOff() == 0;
  const bool telephony = item->IsTelephonyOff() == 0;
  const bool thirdParty = item->IsThirdPartyAudio() != 0;
  Hux::CStringW invitation = item->GetInvitationEmail();
  // The hook gets a pointer to the local text and can change it, so it has to run before
  // invitationEmail is filled in.
  if (IsVazCustomized()) RunVazFeatureHook(15, item, &invitation);

  Json::Value root(Json::objectValue);
  root["meetingKey"] = number(item->GetMeetingNumber());
  root["originalMeetingNumber"] = number(item->GetOriginalMeetingNumber());
  root["recurrence"] = item->GetMeetingType() == 3;
  root["startTime"] = number(item->GetStartTime());
  root["duration"] = number(item->GetDuration());
  root["meetingPassword"] = text(item->GetPassword());
  root["enableJBH"] = item->GetEnableJBH() != 0;
  root["enableHostVideo"] = item->IsHostVideoOff() == 0;
  root["enableParticipantsVideo"] = item->IsParticipantsVideoOff() == 0;
  root["enableVoIP"] = voip;
  root["enableTelephony"] = telephony;
  root["usePMI"] = item->IsUsePMI() != 0;
  root["isSignedInUsersMeetingOn"] = item->IsSignedInUsersOnly() != 0;
  root["restrictJoinDomains"] = text(item->GetRestrictJoinDomains());
  root["subject"] = text(item->GetTopic());
  root["joinUrl"] = text(item->GetJoinUrl());
  root["invitationEmail"] = text(invitation);
  root["enable3rdPartyAudio"] = thirdParty;
  root["thirdPartyAudio"] = text(item->GetThirdPartyAudioText());
  // Third-party audio outranks the rest. Otherwise VoIP with telephony gives 2 and VoIP alone 1;
  // telephony alone gives 0, as does no audio at all, and only enableTelephony tells those two
  // apart.
  root["audioOption"] = thirdParty ? 3 : voip && telephony ? 2 : voip ? 1 : 0;
  ns_json::FastWriter writer;
  out = Hux::CStringA(writer.write(root));
  return 1;
}

// Values match without regard to case, but the parameter names must be lower case as written. A
// missing launchtype counts as groupVideo and so gives 3, even from Outlook.
int ParsePluginLaunchSource(const std::map<std::string, Hux::CStringW>& params) {
  auto from = params.find("from");
  auto type = params.find("launchtype");
  Hux::CStringW fromText = from == params.end() ? Hux::CStringW() : from->second;
  Hux::CStringW launchType = type == params.end() ? Hux::CStringW(u"groupVideo") : type->second;
  bool outlook = EqualsNoCase(fromText, u"winOutlookPlugin") || EqualsNoCase(fromText, u"macOutlookPlugin");
  return outlook && EqualsNoCase(launchType, u"groupShare") ? 4 : 3;
}

// At 43199 seconds after the last stamp nothing is due, at 43200 it is. A stamp in the future,
// left by a clock that was set back, counts as due, or checks would stall until the clock caught
// up.
int CPluginDownloadHelperBase::IsCheckDue() {
  Hux::Time now = Hux::Time::Now();
  bool due = lastCheck_.is_null() || lastCheck_ > now ||
             now - lastCheck_ >= Hux::TimeDelta::FromSeconds(kCheckIntervalSeconds);
  if (!due) return 0;
  // Stamped even when the plug-in is not installed, so the next look at the registry also waits
  // the full interval.
  lastCheck_ = now;
  return kind_.installed();
}

void CPluginDownloadHelperBase::CheckForUpdate() {
  if (!webService_) return;
  if (Hux::IQVXAppContext* context = Hux::GetAppContext())
    context->WriteString(kind_.settingKey, kind_.installedVersion().c_str(), kSettingsSection);
  // Both answer handlers match on this id; while it is empty they turn every answer away.
  if (QV_webservice::IWebServiceMaintenance* service = webService_->IfaceMaintenance())
    service->QueryPluginVersion(kind_.webKind, pendingRequestId_);
}

// The result tells whose answer it was, not whether an update follows: a flagged, refused or
// outdated answer to this updater's request also returns 1.
int CPluginDownloadHelperBase::OnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                             const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                                             int flag) {
  if (pendingRequestId_.IsEmpty() || requestId != pendingRequestId_) return 0;
  if (flag) return 1;
  if (!IsPluginVersionText(newVersion)) {
    if (!newVersion.IsEmpty()) Hux::LogWarning("plugin", "version answer refused: not a version text");
    return 1;
  }
  // Equal or older offers end here: with 5.4.1 installed, an offer of 5.4.0 compares as 1 and
  // nothing is downloaded.
  if (ComparePluginVersions(kind_.installedVersion(), newVersion) >= 0) return 1;
  Hux::CStringW folder = kind_.updateFolder();
  Hux::CStringW ready = ReadReadyPackageVersion(folder, kind_.installedVersion());
  // Only the same version already waiting saves the download. If 5.5.0 is waiting and 5.6.0 is
  // offered, 5.6.0 is still fetched.
  if (!ready.IsEmpty() && ComparePluginVersions(ready, newVersion) == 0) return 1;
  newVersion_ = newVersion;
  downloadAddress_ = downloadAddress;
  releaseNotes_ = releaseNotes;
  if (folder.IsEmpty()) return 1;
  // The download runs under pendingRequestId_, the id OnDownloadDone checks.
  if (QV_webservice::IWebServiceMaintenance* service = webService_ ? webService_->IfaceMaintenance() : nullptr)
    service->DownloadToFile(downloadAddress_, folder + MakeMsiName(newVersion_), 0, pendingRequestId_);
  return 1;
}

// The manifest is written only after the download is reported without a flag, so a version is not
// announced while its installer is still arriving.
int CPluginDownloadHelperBase::OnDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW&, int flag) {
  if (pendingRequestId_.IsEmpty() || requestId != pendingRequestId_) return 0;
  if (flag) return 1;
  Json::Value manifest(Json::objectValue);
  manifest["version"] = Hux::ToUtf8String(newVersion_);
  manifest["releaseNotes"] = Hux::ToUtf8String(releaseNotes_);
  manifest["checkSum"] = Hux::ToUtf8String(checksum_);
  manifest["installer"] = Hux::ToUtf8String(MakeMsiName(newVersion_));
  std::string text = ns_json::StyledWriter().write(manifest);
  Hux::CFile file;
  Hux::CStringW folder = kind_.updateFolder();
  if (folder.IsEmpty() || !file.CreateAlways(folder + kManifest, Hux::CFile::kWrite) ||
      !file.Write(text.data(), text.size()))
    Hux::LogWarning("plugin", "the plug-in manifest could not be written");
  // Clearing the id makes a repeated completion return 0. This happens even after a failed write;
  // a later check can then fetch the package again, since no manifest announces it.
  pendingRequestId_.Empty();
  newVersion_.Empty();
  releaseNotes_.Empty();
  checksum_.Empty();
  return 1;
}

// Kind holds functions rather than values, so installed state, version and folder are looked up
// afresh at each use.
COutlookPluginDownloadHelper::COutlookPluginDownloadHelper()
    : CPluginDownloadHelperBase(Kind{kOutlookPluginKind, u"OutlookPlugin.version", &GetOutlookPluginVersion,
                                     &IsOutlookPluginInstalled, &GetOutlookPluginUpdateFolder}) {}
COutlookPluginDownloadHelper::~COutlookPluginDownloadHelper() = default;

CLyncPluginDownloadHelper::CLyncPluginDownloadHelper()
    : CPluginDownloadHelperBase(Kind{kLyncPluginKind, u"LyncPlugin.version", &GetLyncPluginVersion,
                                     &IsLyncPluginInstalled, &GetLyncPluginUpdateFolder}) {}
CLyncPluginDownloadHelper::~CLyncPluginDownloadHelper() = default;

// Zero delay before the first check; after that the same interval as IsCheckDue, so the wake-up
// and the check agree.
Hux::TimeDelta CLyncPluginDownloadHelper::IdleDueIn(Hux::Time now) {
  if (lastCheck_.is_null()) return Hux::TimeDelta();
  return Hux::IdleDueAfter(lastCheck_, now, Hux::TimeDelta::FromSeconds(kCheckIntervalSeconds));
}

void CLyncPluginDownloadHelper::OnIdle() {
  // An early idle call does no harm, because IsCheckDue decides again and stamps the time before
  // the query goes out.
  if (IsCheckDue()) CheckForUpdate();
}
