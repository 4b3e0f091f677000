#pragma once
// Interfaces the web-service module calls back on the application: its instance facts, the Google API
// results and the chat micro-service. Slots in place order; the trailing comment is the place.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

// What the web-service module needs to verify TLS peers.
struct VerifyPeerRecord {
  int32_t verify = 1;
  Hux::CStringW certificatePath;
};

class HUX_API IKeluAppInstance {
 public:
  virtual int GetRegisteredPhone(Hux::CStringW& number, Hux::CStringW& second) = 0;  // 0
  virtual void GetWebServerURL(Hux::CStringW& out, int flag) = 0;                   // 1
  virtual void GetWebDomainURL(Hux::CStringW& out) = 0;                             // 2
  virtual void GetGatewayURL(Hux::CStringW& out) = 0;                               // 3
  virtual void GetVerifyPeerSetting(VerifyPeerRecord& out) = 0;                     // 4
  virtual int OnVTLSPrompt(const void* promptRecord) = 0;                           // 5

 protected:
  ~IKeluAppInstance() = default;
};

class HUX_API IKeluGoogleAPISink {
 public:
  virtual void OnGoogleTokenRefreshed(void* request, int errorCode, const Hux::CStringW& accessToken,
                                      const Hux::CStringW& refreshToken, uint32_t lifetimeSeconds,
                                      intptr_t extra) = 0;                                           // 0
  virtual void OnGoogleAccessToken(void* request, int errorCode, const Hux::CStringW& accessToken) = 0;  // 1
  virtual void OnGoogleUserProfile(void* request, int errorCode, const void* profileRecord) = 0;        // 2
  // The calendar requests of the Google API: the event list, the calendar list (with the next page's token),
  // a created, an updated and a deleted event. The lists and replies are the meeting manager's records.
  virtual void OnGoogleCalendarResult(void* request, int code, intptr_t events) {
    (void)request, (void)code, (void)events;
  }  // 3
  virtual void OnGoogleCalendarEvents(void* request, int failed, intptr_t calendars,
                                      const Hux::CStringW& nextPageToken) {
    (void)request, (void)failed, (void)calendars, (void)nextPageToken;
  }  // 4
  virtual void OnGoogleCalendarOp5(void* request, int code, intptr_t reply) {
    (void)request, (void)code, (void)reply;
  }  // 5
  virtual void OnGoogleCalendarOp6(void* request, int code, intptr_t reply) {
    (void)request, (void)code, (void)reply;
  }                                                                                         // 6
  virtual void OnGoogleCalendarOp7(void* request, int code) { (void)request, (void)code; }  // 7

 protected:
  ~IKeluGoogleAPISink() = default;
};

// Results of the partner user API; the module passes them on to the UI untouched.
class HUX_API IKeluVAZWebAPISink {
 public:
  virtual void OnVAZWebResult0(intptr_t a, intptr_t b, void* c) = 0;  // 0
  virtual void OnVAZWebResult1(intptr_t a, intptr_t b, void* c) = 0;  // 1
  virtual void OnVAZWebResult2(intptr_t a, intptr_t b, void* c) = 0;  // 2

 protected:
  ~IKeluVAZWebAPISink() = default;
};

class HUX_API IXmppMicroServiceSink {
 public:
  // The micro-service's message query ended: its request id, result (100000200 success) and, when there is
  // one, the reply's JSON text.
  virtual void OnXmppMicroServiceEvent(const Hux::CStringW& requestId, int32_t code,
                                       const Hux::CStringA* reply) = 0;  // 0
  virtual void GetXmppUserId(Hux::CStringW& out) = 0;                             // 1
  virtual int GetXmppToken(Hux::CStringA& out) = 0;                               // 2
  virtual int RequestXmppToken(Hux::CStringW& requestId) = 0;                     // 3
  virtual int CheckMessengerValue(intptr_t ignored, intptr_t value) = 0;          // 4

 protected:
  ~IXmppMicroServiceSink() = default;
};

}  // namespace QV_webservice
