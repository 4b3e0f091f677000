#pragma once
// What the web-service module offers the client's upkeep: the usage-metrics batch, crash-file uploads,
// plug-in version queries and downloads, the client version check and the update package download.
// Reached through IQVWebServiceAPI::IfaceMaintenance (null when the module has none). Everything is
// called on the main thread except the download-progress interface, which the download thread calls.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/downloading_progress.h"

namespace QV_webservice {

// One daily cache of usage counters in an upload batch; setters in the interface's order.
class HUX_API IMetricsItem {
 public:
  virtual void SetImSent(uint64_t v) = 0;          // 0
  virtual void SetImRcvd(uint64_t v) = 0;          // 1
  virtual void SetGroupImSent(uint64_t v) = 0;     // 2
  virtual void SetGroupImRcvd(uint64_t v) = 0;     // 3
  virtual void SetE2eImSent(uint64_t v) = 0;       // 4
  virtual void SetE2eImRcvd(uint64_t v) = 0;       // 5
  virtual void SetFileSent(uint64_t v) = 0;        // 6
  virtual void SetFileRcvd(uint64_t v) = 0;        // 7
  virtual void SetImgSent(uint64_t v) = 0;         // 8
  virtual void SetImgRcvd(uint64_t v) = 0;         // 9
  virtual void SetEmojiSent(uint64_t v) = 0;       // 10
  virtual void SetEmojiRcvd(uint64_t v) = 0;       // 11
  virtual void SetVideoSent(uint64_t v) = 0;       // 12
  virtual void SetVideoRcvd(uint64_t v) = 0;       // 13
  virtual void SetVoiceSent(uint64_t v) = 0;       // 14
  virtual void SetVoiceRcvd(uint64_t v) = 0;       // 15
  virtual void SetLogin(uint64_t v) = 0;           // 16
  virtual void SetLogout(uint64_t v) = 0;          // 17
  virtual void SetCallSent(uint64_t v) = 0;        // 18
  virtual void SetCallRcvd(uint64_t v) = 0;        // 19
  virtual void SetJid(const Hux::CStringW& v) = 0;     // 20
  virtual void SetStartTime(int64_t seconds) = 0;      // 21
  virtual void SetEndTime(int64_t seconds) = 0;        // 22
  virtual void SetOsInfo(const Hux::CStringW& v) = 0;  // 23

 protected:
  ~IMetricsItem() = default;
};

// An upload batch; it owns the items added to it.
class HUX_API IMetricsBatch {
 public:
  virtual int64_t GetItemCount() = 0;          // 0
  virtual IMetricsItem* GetItem(int64_t i) = 0;  // 1
  virtual void AddItem(IMetricsItem* item) = 0;  // 2

 protected:
  ~IMetricsBatch() = default;
};

// Answers of the update requests (version check and package download).
class HUX_API IUpdateServiceSink {
 public:
  // The package download ended; flag 0 means it succeeded.
  virtual void RelayRequestResult(const Hux::CStringW& requestId, int value, int flag) = 0;  // 0
  // The version check's answer text (empty when none) with its two values.
  virtual void RelayTextResult(const Hux::CStringW& requestId, int b, int c, const Hux::CStringW& answer) = 0;  // 1

 protected:
  ~IUpdateServiceSink() = default;
};

class HUX_API IWebServiceMaintenance {
 public:
  virtual IMetricsBatch* CreateMetricsBatch() = 0;               // 0
  virtual void ReleaseMetricsBatch(IMetricsBatch* batch) = 0;    // 1
  virtual IMetricsItem* CreateMetricsItem() = 0;                 // 2
  // Sends the batch; nonzero when accepted, with the request id written. The answer arrives through
  // IQVWebServiceSink::OnMetricsUploadResult. The batch stays the caller's.
  virtual int SendMetricsBatch(IMetricsBatch* batch, Hux::CStringW& requestId) = 0;  // 3
  // Uploads files (the first is the dump); nonzero when accepted, with the request id written.
  virtual int UploadFiles(const Hux::CStringW& title, const std::vector<Hux::CStringW>& paths, int count,
                          Hux::CStringW& requestId) = 0;  // 4
  // Asks for the newest version of a plug-in (kind 2 Outlook add-in, 3 Lync plug-in); the answer comes
  // through IQVWebServiceSink::OnVersionInfoResult.
  virtual int QueryPluginVersion(int kind, Hux::CStringW& requestId) = 0;  // 5
  // Downloads into a file; the end comes through IQVWebServiceSink::OnDownloadResult.
  virtual int DownloadToFile(const Hux::CStringW& url, const Hux::CStringW& target, int flag,
                             Hux::CStringW& requestId) = 0;  // 6
  virtual void AddSink(IUpdateServiceSink* sink) = 0;        // 7
  virtual void RemoveSink(IUpdateServiceSink* sink) = 0;     // 8
  virtual int StartPackageDownload(intptr_t first, intptr_t second, IFNAdvDownloadingProgress* progress,
                                   Hux::CStringW& requestId) = 0;  // 9
  virtual void NotifyUpdateWhileBusy() = 0;                         // 10
  virtual int SendVersionCheck(Hux::CStringW& requestId, int value) = 0;  // 11

 protected:
  ~IWebServiceMaintenance() = default;
};

}  // namespace QV_webservice
