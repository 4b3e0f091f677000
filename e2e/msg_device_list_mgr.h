#pragma once
// Answers certificate queries for the end-to-end context: a user's device list (with certificates) or
// one certificate by serial, from memory, then the device-list store, and only then from the server with
// one request (type 1002). Server answers are merged into memory, the store and each buddy's stored
// device-list version; the observer hears of every query that went to the server. It also keeps the
// signed-in user's older certificates that carry a private key. Main thread only.

#include <map>
#include <memory>
#include <vector>

#include "e2e/e2e_records.h"
#include "e2e/e2e_requests.h"
#include "hux/cstring.h"

namespace QV_webservice {
class IWebServiceIface9;
}

namespace ns_kelu_messager {

class IKeluBuddyContainer;
class IMSGDeviceListDBAPI;

class IMSGDeviceListObserver {
 public:
  // The query's result code: 0 success, -1 the answer could not be handled, else the request's code.
  virtual void OnCertQueryDone(ICertQueryRequest* query) = 0;

 protected:
  ~IMSGDeviceListObserver() = default;
};

// QueryCert results.
inline constexpr int kCertQueryAnswered = 0;
inline constexpr int kCertQuerySent = 1;
inline constexpr int kCertQueryRefused = 2;
inline constexpr int kCertQueryNotSent = 4;
inline constexpr int kCertQueryPending = 5;
inline constexpr int kCertQueryNoMemory = 20;

// FindListedDevice results.
inline constexpr int kDeviceListUnknown = 0;  // no list of the user fetched yet
inline constexpr int kDeviceListed = 1;
inline constexpr int kDeviceNotListed = 2;

// A device list older than this is asked of the server again.
inline constexpr int64_t kDeviceListStaleSeconds = 24 * 3600;

// Added: devices the server lists for the first time; removed: devices it no longer lists. 0 when either
// version is not a number, or the answer repeats a serial or lists one empty.
int DiffDeviceList(const QV_webservice::PeerDeviceAnswerItem& item, const Hux::CStringW& localVersion,
                   const E2EDeviceMap& devices, E2EDeviceMap* added, E2EDeviceMap* removed);

class CMSGDeviceListMgr {
 public:
  using DeviceTable = std::map<Hux::CStringW, E2EDeviceMap>;

  CMSGDeviceListMgr() = default;
  ~CMSGDeviceListMgr();
  CMSGDeviceListMgr(const CMSGDeviceListMgr&) = delete;
  CMSGDeviceListMgr& operator=(const CMSGDeviceListMgr&) = delete;

  void Init(IMSGDeviceListObserver* observer, IKeluBuddyContainer* buddies, IMSGDeviceListDBAPI* store,
            QV_webservice::IWebServiceIface9* requests);
  // Forgets every table and pending query (without telling the observer) and sets the own jid.
  void Reset(const Hux::CStringW& myJid);
  bool IsReady() const;

  // 0 answered now (the caller keeps the query), 1 sent (the manager owns the query until the observer
  // heard of it), 2 refused, 4 not sent, 5 an equal query is pending (its id is set), 20 no memory.
  int QueryCert(ICertQueryRequest* query);
  void AddMyDevice(const Hux::CStringW& myJid, const Hux::CStringW& deviceId, const E2EMyCertEntry& entry);
  int FindMyOldCert(const Hux::CStringW& serial, E2EPeerDeviceRecord* out) const;
  // Whether the user's device list as last fetched (from memory or the store) holds the device named by
  // its id, or else by its certificate serial; a listed device is copied out.
  int FindListedDevice(const Hux::CStringW& jid, const Hux::CStringW& deviceId, const Hux::CStringW& serial,
                       E2EPeerDeviceRecord* out);
  // At most three serials of own older certificates, in byte order; built once until the next reset.
  const std::vector<Hux::CStringA>& GetMyOldCertSerials();

  int OnQueryPeerDevicesResponse(XMS_MyQueryPeerDevicesRequest* request);
  // 1 when the answer item was merged; also called for the device lists a key-binding reply carries.
  int MergeUserDeviceList(CActiveCertQueryRequest* query, const QV_webservice::PeerDeviceAnswerItem& item);

  // Views for the host and the tests.
  const DeviceTable& device_lists() const { return deviceLists_; }
  const DeviceTable& cert_archive() const { return certArchive_; }
  const E2EDeviceMap& own_key_history() const { return ownKeyHistory_; }
  size_t pending_count() const { return pending_.size(); }

 private:
  // kind 1 whole-user, 0 one-certificate.
  bool FindPendingQuery(int kind, const Hux::CStringA& jid, Hux::CStringW* requestId) const;
  int QueryDeviceLists(CActiveCertQueryRequest* query);
  int QueryOneCert(COneCertQueryRequest* query, int includeList);
  int OnDeviceListsAnswer(CActiveCertQueryRequest* query, const XMS_MyQueryPeerDevicesRequest& request);
  int OnOneCertAnswer(COneCertQueryRequest* query, const XMS_MyQueryPeerDevicesRequest& request);
  bool Submit(std::unique_ptr<XMS_MyQueryPeerDevicesRequest>& request, ICertQueryRequest* query);

  IMSGDeviceListObserver* observer_ = nullptr;
  IMSGDeviceListDBAPI* store_ = nullptr;
  QV_webservice::IWebServiceIface9* requests_ = nullptr;
  IKeluBuddyContainer* buddies_ = nullptr;
  Hux::CStringW myJid_;
  E2EDeviceMap ownKeyHistory_;
  std::vector<Hux::CStringA> myOldCertSerials_;
  DeviceTable deviceLists_;
  DeviceTable certArchive_;
  std::map<Hux::CStringW, std::unique_ptr<ICertQueryRequest>> pending_;
};

}  // namespace ns_kelu_messager
