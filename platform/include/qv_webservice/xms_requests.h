#pragma once
// Message-server requests (types 1001 to 1040): the record head, and the end-to-end requests whose fields
// are the contract with the web-service module (it reads the request fields and writes the reply fields).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"

namespace QV_webservice {

// Our number: the module's generation of an own key pair and certificate, reported as sink result 50.
constexpr int32_t kRequestGenerateMyCert = 1000;
constexpr int32_t kRequestRegMyCert = 1001;
constexpr int32_t kRequestQueryPeerDevices = 1002;
constexpr int32_t kRequestQueryMessages = 1003;
constexpr int32_t kRequestBindCertsWithKey = 1005;
constexpr int32_t kRequestQueryKeyCipher = 1007;
constexpr int32_t kRequestMarkUnreaded = 1040;

class HUX_API XMSBaseRequest : public BaseRequest {
 public:
  XMSBaseRequest(int32_t type, int32_t xmsValue, int32_t baseValue)
      : BaseRequest(type, baseValue), xmsValue(xmsValue) {}

  int32_t xmsResultCode = 0;  // written by the module with the reply
  int32_t xmsValue;
};

// 1000: the outcome of an own-certificate generation, named by the generation id (its request id).
class HUX_API XMS_GenerateMyCert : public XMSBaseRequest {
 public:
  XMS_GenerateMyCert() : XMSBaseRequest(kRequestGenerateMyCert, 1, 0) {}
  // The module reports it through its sink (result 50); no owner waits for it.
  int OnRequestDone() override { return 1; }

  Hux::CStringA certificate;  // reply: the certificate text, PEM
};

// 1001: registers the own certificate; the server answers its serial.
class HUX_API XMS_RegMyCert : public XMSBaseRequest {
 public:
  XMS_RegMyCert() : XMSBaseRequest(kRequestRegMyCert, 1, 0) {}

  Hux::CStringA userId;
  Hux::CStringA deviceId;
  Hux::CStringA certificate;
  Hux::CStringA previousSerial;
  Hux::CStringA serial;  // reply
};

// 1002: device lists of users, or single certificates by serial.
struct PeerDeviceQueryItem {
  Hux::CStringA userJid;
  Hux::CStringA version;               // empty in an item that asks for serials
  std::vector<Hux::CStringA> serials;  // empty in an item that asks for the device list
};

struct PeerDeviceCert {
  Hux::CStringW deviceId;
  Hux::CStringW certSerial;
  Hux::CStringW certificate;
};

struct PeerDeviceAnswerItem {
  Hux::CStringA userJid;
  Hux::CStringA version;  // a signed 64-bit decimal number; empty in an answer to a serials item
  std::vector<PeerDeviceCert> devices;
};

class HUX_API XMS_QueryPeerDevices : public XMSBaseRequest {
 public:
  XMS_QueryPeerDevices() : XMSBaseRequest(kRequestQueryPeerDevices, 1, 0) {}

  std::vector<PeerDeviceQueryItem> queryItems;
  std::vector<PeerDeviceAnswerItem> answerItems;  // reply
};

// 1003: stored messages of a session on the message server; the reply holds them as message stanzas.
class HUX_API XMS_QueryMessages : public XMSBaseRequest {
 public:
  XMS_QueryMessages() : XMSBaseRequest(kRequestQueryMessages, 1, 0) {}

  Hux::CStringW session;
  std::vector<Hux::CStringW> messageIds;
  // Passed on to the server's query as given (their meaning is the module's).
  int64_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  std::map<Hux::CStringW, std::vector<Hux::CStringA>> reply;  // session id to stanza texts (UTF-8)
};

// 1005: a session key wrapped for every device of the session's users.
struct BindDeviceTriple {
  Hux::CStringA deviceId;
  Hux::CStringA certSerial;
  Hux::CStringA keyCipher;
};

struct BindUserItem {
  Hux::CStringA userJid;
  Hux::CStringA version;
  std::vector<BindDeviceTriple> devices;
};

class HUX_API XMS_BindCertsWithKey : public XMSBaseRequest {
 public:
  XMS_BindCertsWithKey() : XMSBaseRequest(kRequestBindCertsWithKey, 1, 0) {}

  Hux::CStringA deviceId;
  Hux::CStringA sessionId;
  Hux::CStringA serial;
  Hux::CStringA keyId;
  std::vector<BindUserItem> users;
  std::vector<Hux::CStringA> usersToBindAgain;  // reply
};

// 1007: the key cipher made for this device (or an older own certificate).
class HUX_API XMS_QueryKeyCipher : public XMSBaseRequest {
 public:
  XMS_QueryKeyCipher() : XMSBaseRequest(kRequestQueryKeyCipher, 1, 0) {}

  Hux::CStringA keyId;
  Hux::CStringA deviceId;
  Hux::CStringA serial;
  std::vector<Hux::CStringA> olderSerials;
  // Reply.
  Hux::CStringA senderJid;
  Hux::CStringA targetSerial;
  Hux::CStringA replyFirst;  // not read by this system
  Hux::CStringA senderSerial;
  Hux::CStringA keyCipher;
};

// 1040 with XMS value 1: the whole list of the user's marked messages.
class HUX_API XMS_QueryMarkUnreaded : public XMSBaseRequest {
 public:
  struct MarkedRecord {
    Hux::CStringA sessionId;  // UTF-8
    Hux::CStringA messageId;  // UTF-8
    int64_t serverTime = 0;
  };
  XMS_QueryMarkUnreaded() : XMSBaseRequest(kRequestMarkUnreaded, 1, 0) {}
  std::vector<Hux::CStringW> texts;                        // left empty
  std::map<std::string, std::vector<MarkedRecord>> reply;  // written by the module
};

// 1040 with XMS value 2: one change of the marked list.
class HUX_API XMS_CommitMarkUnreaded : public XMSBaseRequest {
 public:
  XMS_CommitMarkUnreaded() : XMSBaseRequest(kRequestMarkUnreaded, 2, 0) {}
  int32_t operation = 0;                                   // 1 mark, 2 remove the mark
  std::vector<std::pair<std::string, std::string>> pairs;  // (session id UTF-8, server time as decimal)
};

}  // namespace QV_webservice
