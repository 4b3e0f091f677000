#pragma once
// Keeps the client's Outlook add-in and Lync plug-in up to date.

#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}

// Shared members and the version chain of both plug-in updaters.
class CPluginDownloadHelperBase {
 public:
  // A check is due after this long.
  static constexpr int kCheckIntervalSeconds = 43200;

  void SetWebService(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }
  // 1 when the answer was for this updater's request.
  int OnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                    const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag);
  // 1 when the download was this updater's own.
  int OnDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW& unused, int flag);

 protected:
  CPluginDownloadHelperBase() = default;
  ~CPluginDownloadHelperBase() = default;

  Hux::Time lastCheck_;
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

  // Due when no check ran yet, the last one lies in the future or 12 hours have passed; stamps now when due and
  // answers whether the add-in is installed.
  int IsCheckDue();
  // Records the installed add-in's version and asks the web service for a newer one.
  void CheckForUpdate();
};

class CLyncPluginDownloadHelper : public Hux::IQVIdleHandler, public CPluginDownloadHelperBase {
 public:
  CLyncPluginDownloadHelper();
  virtual ~CLyncPluginDownloadHelper();

  void OnIdle() override;
};
