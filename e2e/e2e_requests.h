#pragma once
// The end-to-end context's web requests (their replies reach the owner through a bound callback holder),
// the certificate queries of the device-list manager, and the key-cipher text.

#include <map>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "qv_webservice/xms_requests.h"

namespace ns_kelu_messager {

// A request of type Base whose reply goes to the owner bound at construction. Dropped answers (bit 0 of
// the flag word) never reach the owner; otherwise the owner's handler takes the request over.
template <typename Base>
class XMS_MyRequest : public Base {
 public:
  explicit XMS_MyRequest(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  template <typename Owner, typename Self>
  XMS_MyRequest(Owner* owner, int (Owner::*reply)(Self*))
      : callback_(QV_webservice::HandleCallback::Bind(owner, reply)) {}

  int OnRequestDone() override { return this->ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

class XMS_MyRegCertRequest : public XMS_MyRequest<QV_webservice::XMS_RegMyCert> {
  using XMS_MyRequest::XMS_MyRequest;
};
class XMS_MyBindCertsWithKeyRequest : public XMS_MyRequest<QV_webservice::XMS_BindCertsWithKey> {
  using XMS_MyRequest::XMS_MyRequest;
};
class XMS_MyQueryKeyCipherRequest : public XMS_MyRequest<QV_webservice::XMS_QueryKeyCipher> {
  using XMS_MyRequest::XMS_MyRequest;
};
class XMS_MyQueryPeerDevicesRequest : public XMS_MyRequest<QV_webservice::XMS_QueryPeerDevices> {
  using XMS_MyRequest::XMS_MyRequest;
};

// A device map: certificate serial to device.
using E2EDeviceMap = std::map<Hux::CStringW, E2EPeerDeviceRecord>;

class CActiveCertQueryRequest;
class COneCertQueryRequest;

class ICertQueryRequest {
 public:
  virtual ~ICertQueryRequest() = default;
  virtual CActiveCertQueryRequest* AsActiveQuery() { return nullptr; }
  virtual COneCertQueryRequest* AsOneQuery() { return nullptr; }
  virtual bool IsValid() const = 0;
  virtual Hux::CStringA GetJid() const = 0;

  Hux::CStringW queryId;  // the id of the server request that answers it (or of the equal one pending)
  int32_t resultCode = 0;
};

// Every device of each listed user.
class CActiveCertQueryRequest : public ICertQueryRequest {
 public:
  struct UserEntry {
    E2EDeviceMap devices;
    Hux::CStringW version;
  };

  CActiveCertQueryRequest(const Hux::CStringA& subjectJid, int forceRefresh, int localOnly)
      : subjectJid(subjectJid), forceRefresh(forceRefresh), localOnly(localOnly) {}

  CActiveCertQueryRequest* AsActiveQuery() override { return this; }
  bool IsValid() const override { return !users.empty(); }
  Hux::CStringA GetJid() const override { return subjectJid; }

  void AddUser(const Hux::CStringW& jid);
  void AddUsers(const std::vector<Hux::CStringW>& jids);
  // Replaces the devices and version of a listed user; an unlisted jid is left out.
  void SetUserDevices(const Hux::CStringA& jid, const Hux::CStringA& version, const E2EDeviceMap& devices);

  std::map<Hux::CStringW, UserEntry> users;
  Hux::CStringA subjectJid;
  int32_t forceRefresh = 0;
  int32_t localOnly = 0;
};

// One certificate of one user, by serial.
class COneCertQueryRequest : public ICertQueryRequest {
 public:
  COneCertQueryRequest(const Hux::CStringA& userJid, const Hux::CStringA& certSerial)
      : userJid(userJid), certSerial(certSerial) {}

  COneCertQueryRequest* AsOneQuery() override { return this; }
  bool IsValid() const override { return !userJid.IsEmpty() && !certSerial.IsEmpty(); }
  Hux::CStringA GetJid() const override { return userJid; }

  Hux::CStringA certificate;  // written by the device-list manager
  Hux::CStringA userJid;
  Hux::CStringA certSerial;
};

// A key-cipher text: the two encoded wrap outputs joined by ":", then the key time its owner set (decimal
// microseconds) and the key's owner (encoded UTF-8 jid, empty when the wrapper is the owner), both signed
// with the wrap. The older form of two parts carries no time: a key it brings is never a current key.
struct KeyCipherText {
  Hux::CStringA first;
  Hux::CStringA second;
  Hux::Time keyTime;    // null in the older form
  Hux::CStringA owner;  // encoded
};
// Two or four parts, the first two non-empty, a time of 1 to 19 digits without a leading 0; anything else
// is refused.
bool ParseKeyCipher(const Hux::CStringA& text, KeyCipherText* out);
// Empty when either wrap output is empty; the older form when the time is null.
Hux::CStringA FormatKeyCipher(const KeyCipherText& parts);

}  // namespace ns_kelu_messager
