#pragma once
// Keeps the client's Outlook add-in and Lync plug-in up to date: every 12 hours asks the web service for
// the newest version, downloads a newer installer into the plug-in's update folder and leaves the
// manifest "version.json" beside it.
// As built on Linux: a plug-in counts as installed when its registry key exists; its version is the
// key's "Version" value (there is no file version resource to read). Versions from outside are at most
// kMaxVersionChars of digits and dots, so a version can never steer the package's file name.

#include <map>
#include <string>

#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}
class MeetingItem;

inline constexpr int kMaxVersionChars = 64;
inline constexpr int kOutlookPluginKind = 2;
inline constexpr int kLyncPluginKind = 3;

// 1 when a is newer than b, -1 when older, 0 when equal (major, minor, build; more parts ignored).
int ComparePluginVersions(const Hux::CStringW& a, const Hux::CStringW& b);
// Reads the first three dot-separated parts; parts missing or not numbers leave their output untouched.
void ParsePluginVersion(const Hux::CStringW& text, int& major, int& minor, int& build);
// True for a version text this client accepts from outside.
bool IsPluginVersionText(const Hux::CStringW& text);
Hux::CStringW MakeMsiName(const Hux::CStringW& version);
// The version of a package waiting in `folder` that is newer than `installed`, or empty.
Hux::CStringW ReadReadyPackageVersion(const Hux::CStringW& folder, const Hux::CStringW& installed);

int IsOutlookPluginInstalled();
Hux::CStringW GetOutlookPluginVersion();
Hux::CStringW GetOutlookPluginUpdateFolder();
Hux::CStringW GetReadyOutlookPluginVersion();
int IsLyncPluginInstalled();
Hux::CStringW GetLyncPluginVersion();
Hux::CStringW GetLyncPluginUpdateFolder();
Hux::CStringW GetReadyLyncPluginVersion();

// The compact UTF-8 JSON object of a meeting that the calendar plug-ins read; 1 when written.
int BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out);
// 4 for a screen-share launch from the Outlook add-in, else 3.
int ParsePluginLaunchSource(const std::map<std::string, Hux::CStringW>& params);

// Shared members and the version chain of both plug-in updaters.
class CPluginDownloadHelperBase {
 public:
  // A check is due after this long.
  static constexpr int kCheckIntervalSeconds = 43200;

  void SetWebService(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }
  // Due when no check ran yet, the last one lies in the future or 12 hours have passed; stamps now when due
  // and answers whether the plug-in is installed.
  int IsCheckDue();
  // Records the installed version and asks the web service for a newer one.
  void CheckForUpdate();
  // 1 when the answer was for this updater's request.
  int OnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                    const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag);
  // 1 when the download was this updater's own.
  int OnDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW& unused, int flag);
  const Hux::CStringW& PendingRequestId() const { return pendingRequestId_; }

 protected:
  struct Kind {
    int webKind;
    const char16_t* settingKey;
    Hux::CStringW (*installedVersion)();
    int (*installed)();
    Hux::CStringW (*updateFolder)();
  };
  explicit CPluginDownloadHelperBase(const Kind& kind) : kind_(kind) {}
  ~CPluginDownloadHelperBase() = default;

  Kind kind_;
  Hux::Time lastCheck_;
  Hux::Time reserved1_;
  Hux::Time reserved2_;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  Hux::CStringW pendingRequestId_;
  Hux::CStringW newVersion_;
  Hux::CStringW downloadAddress_;
  Hux::CStringW releaseNotes_;
  Hux::CStringW checksum_;
};

class COutlookPluginDownloadHelper : public CPluginDownloadHelperBase {
 public:
  COutlookPluginDownloadHelper();
  virtual ~COutlookPluginDownloadHelper();
};

class CLyncPluginDownloadHelper : public Hux::IQVIdleHandler, public CPluginDownloadHelperBase {
 public:
  CLyncPluginDownloadHelper();
  virtual ~CLyncPluginDownloadHelper();

  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;
};
