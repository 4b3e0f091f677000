/*
 * Looks up device certificates in three places in turn, the tables in memory, the device store and
 * the server, and folds what the server answers back into the first two. A query settled locally
 * returns at once; one that needs the server waits in pending_ under its request id until
 * OnQueryPeerDevicesResponse takes it out, merges the answer and tells the observer. deviceLists_
 * holds the devices a user has now and certArchive_ certificates kept for lookup alone; a serial
 * moves between them as lists change. Init must have supplied its four pointers before a query is
 * accepted, and Reset starts over for another account.
 */
#include "e2e/msg_device_list_mgr.h"

#include <algorithm>
#include <new>
#include <set>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/containers.h"
#include "messenger_store/e2e_db_api.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {
namespace {

using QV_webservice::PeerDeviceAnswerItem;
using QV_webservice::PeerDeviceQueryItem;

Hux::CStringW Wide(const Hux::CStringA& s) { return Hux::CStringW(Hux::Utf8ToUtf16(s.view())); }
Hux::CStringA Narrow(const Hux::CStringW& s) { return Hux::CStringA(Hux::Utf16ToUtf8(s.view())); }

// Null when memory runs out, which the callers turn into kCertQueryNoMemory.
std::unique_ptr<XMS_MyQueryPeerDevicesRequest> NewRequest(CMSGDeviceListMgr* owner) {
  return std::unique_ptr<XMS_MyQueryPeerDevicesRequest>(
      new (std::nothrow) XMS_MyQueryPeerDevicesRequest(owner, &CMSGDeviceListMgr::OnQueryPeerDevicesResponse));
}

}  // namespace

// Starts from a copy of the known devices and strikes out every serial the answer repeats: what is
// left is removed, what was not there is added. With A and B known and B and C answered, removed
// ends as A and added as C. A refusal returns before either output is touched.
int DiffDeviceList(const PeerDeviceAnswerItem& item, const Hux::CStringW& localVersion, const E2EDeviceMap& devices,
                   E2EDeviceMap* added, E2EDeviceMap* removed) {
  int64_t local = 0, answered = 0;
  if (!Hux::StringToInt64(localVersion, &local) || !Hux::StringToInt64(item.version, &answered)) return 0;
  // An answer naming a device without a serial, or one serial twice, is not a device list.
  std::set<Hux::CStringW> seen;
  for (const QV_webservice::PeerDeviceCert& device : item.devices)
    if (device.certSerial.IsEmpty() || !seen.insert(device.certSerial).second) return 0;
  added->clear();
  removed->clear();
  // The same version with no devices means nothing changed, not an empty list. With version 7
  // known, an empty answer at 7 gives no differences, while an empty answer at 8 goes on and
  // removes every known device.
  if (local == answered && item.devices.empty()) return 1;
  *removed = devices;
  const Hux::CStringW jid = Wide(item.userJid);
  for (const QV_webservice::PeerDeviceCert& device : item.devices) {
    if (removed->erase(device.certSerial)) continue;
    E2EPeerDeviceRecord record;
    record.UserJid = jid;
    record.DeviceId = device.deviceId;
    record.CertSerial = device.certSerial;
    record.Certificate = device.certificate;
    (*added)[device.certSerial] = record;
  }
  return 1;
}

CMSGDeviceListMgr::~CMSGDeviceListMgr() { Reset(Hux::CStringW()); }

// The four pointers are borrowed: nothing here deletes them, so they must outlive the queries and
// replies that use them.
void CMSGDeviceListMgr::Init(IMSGDeviceListObserver* observer, IKeluBuddyContainer* buddies, IMSGDeviceListDBAPI* store,
                             QV_webservice::IWebServiceIface9* requests) {
  observer_ = observer;
  buddies_ = buddies;
  store_ = store;
  requests_ = requests;
}

// Clearing pending_ frees its queries, so a reply still on its way finds no entry and only its
// request is freed. The pointers from Init stay in place.
void CMSGDeviceListMgr::Reset(const Hux::CStringW& myJid) {
  deviceLists_.clear();
  certArchive_.clear();
  pending_.clear();
  ownKeyHistory_.clear();
  myOldCertSerials_.clear();
  myJid_ = myJid;
}

bool CMSGDeviceListMgr::IsReady() const { return observer_ && store_ && requests_ && buddies_; }

// A whole-user query joins a pending one of the same subject or goes to QueryDeviceLists; a
// one-certificate query tries the device list, then a pending query, then QueryOneCert. On
// kCertQuerySent the pointer belongs to pending_, so the caller must have made it with new and
// must let go of it.
int CMSGDeviceListMgr::QueryCert(ICertQueryRequest* query) {
  if (!query || !IsReady() || !query->IsValid()) return kCertQueryRefused;
  if (CActiveCertQueryRequest* active = query->AsActiveQuery()) {
    Hux::CStringW id;
    if (!active->localOnly && FindPendingQuery(1, active->subjectJid, &id)) {
      active->queryId = id;
      return kCertQueryPending;
    }
    return QueryDeviceLists(active);
  }
  COneCertQueryRequest* one = query->AsOneQuery();
  if (!one) return kCertQueryRefused;

  const Hux::CStringW jid = Wide(one->userJid);
  // A local-only query never reaches Submit, so this stack object cannot end up owned by pending_.
  // It also loads the user's stored devices into memory on first use.
  CActiveCertQueryRequest local(one->userJid, 0, 1);
  local.AddUser(jid);
  QueryDeviceLists(&local);
  const E2EDeviceMap& devices = local.users[jid].devices;
  auto found = devices.find(Wide(one->certSerial));
  if (found != devices.end()) {
    one->certificate = Narrow(found->second.Certificate);
    return kCertQueryAnswered;
  }
  Hux::CStringW id;
  if (FindPendingQuery(0, one->userJid, &id)) {
    one->queryId = id;
    return kCertQueryPending;
  }
  // The device list is asked for along with the certificate, unless a whole-user query for this
  // jid is already under way.
  return QueryOneCert(one, FindPendingQuery(1, one->userJid, &id) ? 0 : 1);
}

bool CMSGDeviceListMgr::FindPendingQuery(int kind, const Hux::CStringA& jid, Hux::CStringW* requestId) const {
  if (jid.IsEmpty()) return false;
  for (const auto& [id, query] : pending_) {
    const bool wanted = kind == 1 ? query->AsActiveQuery() != nullptr : query->AsOneQuery() != nullptr;
    if (wanted && query->GetJid() == jid) {
      *requestId = id;
      return true;
    }
  }
  return false;
}

// Ownership changes hands only on success: the request goes to the web service until its reply,
// the query to pending_ under the request's id. On failure the request is freed and the query
// stays with the caller.
bool CMSGDeviceListMgr::Submit(std::unique_ptr<XMS_MyQueryPeerDevicesRequest>& request, ICertQueryRequest* query) {
  if (!requests_->SubmitRequest(request.get())) {
    request.reset();
    return false;
  }
  // The module holds the request now.
  XMS_MyQueryPeerDevicesRequest* sent = request.release();
  query->queryId = sent->requestId;
  pending_[sent->requestId].reset(query);
  return true;
}

// Fills each user's entry from memory or the store and, unless the query is local, gathers the
// users to ask about in one request. A list that is merely stale is still an answer: if its
// request cannot be sent the result is kCertQueryAnswered, whereas missing or forced data then
// gives kCertQueryNotSent.
int CMSGDeviceListMgr::QueryDeviceLists(CActiveCertQueryRequest* query) {
  if (!query) return kCertQueryRefused;
  std::unique_ptr<XMS_MyQueryPeerDevicesRequest> request;
  if (!query->localOnly) {
    request = NewRequest(this);
    if (!request) return kCertQueryNoMemory;
  }
  bool needServer = false;
  const int64_t now = Hux::Time::Now().ToTimeT();
  for (auto& [jid, entry] : query->users) {
    auto known = deviceLists_.find(jid);
    if (known != deviceLists_.end()) {
      entry.devices = known->second;
    } else if (store_->LoadDevices(jid, entry.devices) == 0) {
      needServer = true;
    } else {
      // Loaded (a store failure counts as loaded): the own older certificates keep their keys apart, and a
      // stored row with an add time is an archived certificate (fetched alone, or dropped from the list),
      // never one of the user's devices again.
      E2EDeviceMap& list = deviceLists_[jid];
      // Archived rows leave the query's answer as well as the list. erase already yields the next
      // row, so that branch must skip the increment at the end.
      for (auto it = entry.devices.begin(); it != entry.devices.end();) {
        const auto& [serial, device] = *it;
        // Tested first, so an own row with a private key goes to the history even if it has an add
        // time.
        if (jid == myJid_ && !device.PrivateKey.IsEmpty()) {
          ownKeyHistory_[serial] = device;
        } else if (device.AddTime != 0) {
          certArchive_[jid][serial] = device;
          it = entry.devices.erase(it);
          continue;
        } else {
          list[serial] = device;
        }
        ++it;
      }
    }
    if (query->forceRefresh) needServer = true;
    IKeluBuddyExt* buddy = buddies_->GetBuddy(jid, 0);
    // Without a buddy there is no list version to send, so the user is left out of the request.
    if (!buddy) continue;
    entry.version = buddy->GetDeviceListVersion();
    if (request) {
      const int64_t synced = buddy->GetDeviceListSyncTime();
      // A sync time ahead of the clock does not count as stale. A list synced at second 1000 is
      // fresh at 87399 and stale from 87400, which is 86400 seconds later.
      const bool stale = synced <= now && now - synced >= kDeviceListStaleSeconds;
      if (needServer || stale)
        request->queryItems.push_back(PeerDeviceQueryItem{Narrow(jid), Narrow(entry.version), {}});
    }
  }
  if (query->localOnly) return kCertQueryAnswered;
  if (!request->queryItems.empty() && Submit(request, query)) return kCertQuerySent;
  return needServer ? kCertQueryNotSent : kCertQueryAnswered;
}

// Looks in the archive, then for a single stored row, before asking the server; QueryCert has
// already tried the user's list. A row found in the store is copied to the archive, so the next
// lookup stays in memory.
int CMSGDeviceListMgr::QueryOneCert(COneCertQueryRequest* query, int includeList) {
  if (!query) return kCertQueryRefused;
  const Hux::CStringW jid = Wide(query->userJid);
  const Hux::CStringW serial = Wide(query->certSerial);
  E2EDeviceMap& archive = certArchive_[jid];
  auto found = archive.find(serial);
  if (found != archive.end()) {
    query->certificate = Narrow(found->second.Certificate);
    return kCertQueryAnswered;
  }
  E2EPeerDeviceRecord record;
  record.UserJid = jid;
  record.CertSerial = serial;
  if (store_->LoadDevice(record)) {
    archive[serial] = record;
    query->certificate = Narrow(record.Certificate);
    return kCertQueryAnswered;
  }
  std::unique_ptr<XMS_MyQueryPeerDevicesRequest> request = NewRequest(this);
  if (!request) return kCertQueryNoMemory;
  if (includeList) {
    if (IKeluBuddyExt* buddy = buddies_->GetBuddy(jid, 0))
      request->queryItems.push_back(PeerDeviceQueryItem{query->userJid, Narrow(buddy->GetDeviceListVersion()), {}});
  }
  // An empty version with one serial asks for that certificate alone; OnOneCertAnswer tells the
  // answers apart by the version too.
  request->queryItems.push_back(PeerDeviceQueryItem{query->userJid, Hux::CStringA(), {query->certSerial}});
  return Submit(request, query) ? kCertQuerySent : kCertQueryNotSent;
}

// The query leaves pending_ before the answer is handled, so one that the observer starts from its
// callback is not matched against this finished one. The observer's pointer is freed when this
// function returns and must not be kept.
int CMSGDeviceListMgr::OnQueryPeerDevicesResponse(XMS_MyQueryPeerDevicesRequest* request) {
  // The reply hands the request over; one that finds no query (after a reset) is freed too.
  std::unique_ptr<XMS_MyQueryPeerDevicesRequest> owned(request);
  if (!IsReady() || !request) return 0;
  auto it = pending_.find(request->requestId);
  if (it == pending_.end()) return 0;
  std::unique_ptr<ICertQueryRequest> query = std::move(it->second);
  pending_.erase(it);
  if (request->resultCode != 0) {
    query->resultCode = request->resultCode;
  } else {
    // The whole answer lands at once: devices, archive rows and the users' list versions, or none of them
    // should the program stop half-way (a version stored without its devices would never be asked again).
    const int token = store_->BeginTransaction();
    int ok = 0;
    if (CActiveCertQueryRequest* active = query->AsActiveQuery())
      ok = OnDeviceListsAnswer(active, *request);
    else if (COneCertQueryRequest* one = query->AsOneQuery())
      ok = OnOneCertAnswer(one, *request);
    if (token) store_->EndTransaction();
    query->resultCode = ok ? 0 : -1;
  }
  observer_->OnCertQueryDone(query.get());
  return 1;
}

// Each item is merged on its own: one that MergeUserDeviceList refuses fails neither the others
// nor the query, and that user's entry keeps what QueryDeviceLists put there.
int CMSGDeviceListMgr::OnDeviceListsAnswer(CActiveCertQueryRequest* query,
                                           const XMS_MyQueryPeerDevicesRequest& request) {
  for (const PeerDeviceAnswerItem& item : request.answerItems) MergeUserDeviceList(query, item);
  return 1;
}

// An item with a version is a device list, one without is a lone certificate. Returns 1 even when
// the wanted certificate did not come, so the observer must take success with an empty certificate
// as not found.
int CMSGDeviceListMgr::OnOneCertAnswer(COneCertQueryRequest* query, const XMS_MyQueryPeerDevicesRequest& request) {
  if (!query) return 0;
  for (const PeerDeviceAnswerItem& item : request.answerItems) {
    if (!item.version.IsEmpty()) {
      MergeUserDeviceList(nullptr, item);
      continue;
    }
    if (item.devices.empty()) continue;
    const QV_webservice::PeerDeviceCert& device = item.devices.front();
    if (device.certSerial.IsEmpty()) continue;
    const Hux::CStringW jid = Wide(item.userJid);
    auto list = deviceLists_.find(jid);
    // Writing an add time to a listed device's row would turn it into an archived one at the next
    // load, so listed serials are passed over.
    if (list == deviceLists_.end() || !list->second.count(device.certSerial)) {
      E2EPeerDeviceRecord record;
      record.UserJid = jid;
      record.DeviceId = device.deviceId;
      record.CertSerial = device.certSerial;
      record.Certificate = device.certificate;
      record.AddTime = Hux::Time::Now().ToTimeT();
      store_->UpdateDevice(record, 0);
      certArchive_[jid][device.certSerial] = record;
    }
    // Only the certificate asked for answers the query.
    if (item.userJid == query->userJid && device.certSerial == Wide(query->certSerial))
      query->certificate = Narrow(device.certificate);
  }
  return 1;
}

// Brings the list, the archive, the store and the buddy's version in line with one user's answer.
// Returns 0 with the tables unchanged when the user is no buddy or the answer is refused.
int CMSGDeviceListMgr::MergeUserDeviceList(CActiveCertQueryRequest* query, const PeerDeviceAnswerItem& item) {
  if (!buddies_) return 0;
  const Hux::CStringW jid = Wide(item.userJid);
  IKeluBuddyExt* buddy = buddies_->GetBuddy(jid, 0);
  if (!buddy) return 0;
  const Hux::CStringW buddyVersion = buddy->GetDeviceListVersion();
  // DiffDeviceList needs a number, so a missing version counts as 0. The shortcut below compares
  // the raw version instead: a first answer of version 0 without devices differs from the empty
  // text, goes on and sets the version, after which FindListedDevice takes the list as known.
  const Hux::CStringW localVersion = buddyVersion.IsEmpty() ? Hux::CStringW(u"0") : buddyVersion;
  E2EDeviceMap added, removed;
  {
    // A refused answer leaves the tables as they were.
    auto known = deviceLists_.find(jid);
    const E2EDeviceMap none;
    if (!DiffDeviceList(item, localVersion, known == deviceLists_.end() ? none : known->second, &added, &removed))
      return 0;
  }
  E2EDeviceMap& list = deviceLists_[jid];
  const Hux::CStringW version = Wide(item.version);
  if (version == buddyVersion && added.empty() && removed.empty()) {
    buddies_->SetBuddyDeviceListVersion(buddy, version, 1);
    return 1;
  }
  bool allStored = true;
  if (!removed.empty()) {
    E2EDeviceMap& archive = certArchive_[jid];
    for (const auto& [serial, unused] : removed) {
      auto it = list.find(serial);
      if (it == list.end()) continue;
      // Stored as archived, so that a restart does not list it again.
      if (it->second.AddTime == 0) it->second.AddTime = Hux::Time::Now().ToTimeT();
      // Only a positive answer is a stored write.
      if (!store_ || store_->UpdateDevice(it->second, 0) <= 0) allStored = false;
      // Copied before the erase, so that QueryOneCert still finds the certificate of a device no
      // longer listed.
      archive[serial] = it->second;
      list.erase(it);
    }
  }
  for (auto& [serial, device] : added) {
    device.Id = store_ ? store_->AddDevice(device, 0) : -1;
    // A serial stored before (archived, or fetched alone) is listed again by writing over its row.
    if (device.Id < 0 && (!store_ || store_->UpdateDevice(device, 0) <= 0)) allStored = false;
    // A device that returns to the list leaves the archive.
    certArchive_[jid].erase(serial);
    list.emplace(serial, device);
  }
  if (query) query->SetUserDevices(item.userJid, item.version, list);
  // The last argument is 1 only when every row write succeeded, so a list held only in memory is
  // not reported as stored.
  buddies_->SetBuddyDeviceListVersion(buddy, version, allStored ? 1 : 0);
  return 1;
}

// An entry without its certificate, private key or serial is ignored. When the row is later loaded
// from the store, its private key sends it to the own-key history.
void CMSGDeviceListMgr::AddMyDevice(const Hux::CStringW& myJid, const Hux::CStringW& deviceId,
                                    const E2EMyCertEntry& entry) {
  if (entry.certificate.IsEmpty() || entry.privateKey.IsEmpty() || entry.serial.IsEmpty()) return;
  E2EPeerDeviceRecord record;
  record.UserJid = myJid;
  record.DeviceId = deviceId;
  record.CertSerial = entry.serial;
  record.Certificate = entry.certificate;
  record.PrivateKey = Wide(entry.privateKey);
  record.KeyPassword = Wide(entry.keyPassword);
  if (store_) record.Id = store_->AddDevice(record, 0);
  deviceLists_[myJid][record.CertSerial] = record;
}

// The device id decides when given; the serial counts only when the id is empty. With both empty
// nothing matches, and a known list gives kDeviceNotListed.
int CMSGDeviceListMgr::FindListedDevice(const Hux::CStringW& jid, const Hux::CStringW& deviceId,
                                        const Hux::CStringW& serial, E2EPeerDeviceRecord* out) {
  if (!IsReady() || jid.IsEmpty()) return kDeviceListUnknown;
  // A user's list counts once its version was taken from the server.
  IKeluBuddyExt* buddy = buddies_->GetBuddy(jid, 0);
  if (!buddy || buddy->GetDeviceListVersion().IsEmpty()) return kDeviceListUnknown;
  CActiveCertQueryRequest local(Narrow(jid), 0, 1);
  local.AddUser(jid);
  QueryDeviceLists(&local);
  for (const auto& [listedSerial, device] : local.users[jid].devices) {
    const bool named = deviceId.IsEmpty() ? !serial.IsEmpty() && listedSerial == serial : device.DeviceId == deviceId;
    if (!named) continue;
    if (out) *out = device;
    return kDeviceListed;
  }
  return kDeviceNotListed;
}

// Knows only the rows QueryDeviceLists has loaded from the store for the own jid.
int CMSGDeviceListMgr::FindMyOldCert(const Hux::CStringW& serial, E2EPeerDeviceRecord* out) const {
  if (serial.IsEmpty()) return 0;
  auto it = ownKeyHistory_.find(serial);
  if (it == ownKeyHistory_.end()) return 0;
  if (out) *out = it->second;
  return 1;
}

// Sorted again because the byte order of the UTF-8 text need not be the map's order, then cut: of
// five serials a to e the result is a, b and c. Rows that join the history after the list was
// built stay out of it until Reset.
const std::vector<Hux::CStringA>& CMSGDeviceListMgr::GetMyOldCertSerials() {
  if (myOldCertSerials_.empty() && !ownKeyHistory_.empty()) {
    for (const auto& [serial, unused] : ownKeyHistory_) myOldCertSerials_.push_back(Narrow(serial));
    std::sort(myOldCertSerials_.begin(), myOldCertSerials_.end(),
              [](const Hux::CStringA& a, const Hux::CStringA& b) { return a.str() < b.str(); });
    if (myOldCertSerials_.size() > 3) myOldCertSerials_.resize(3);
  }
  return myOldCertSerials_;
}

}  // namespace ns_kelu_messager
