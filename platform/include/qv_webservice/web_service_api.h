#pragma once
// The host's web-service module as this module sees it: the main interface `IQVWebServiceAPI` and the
// further interfaces the module's object carries ("web-service interface N", reached by IfaceN()).
// Operations are declared in place order (the trailing comment is the place, counted from 0); places
// whose role is not known hold a placeholder `OpNN` that answers 0.
// Everything is called on the main thread; results come back later through IQVWebServiceSink.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "kelu_data/address_book_data.h"
#include "qv_webservice/base_request.h"
#include "qv_webservice/invitation_info.h"
#include "qv_webservice/maintenance_service.h"
#include "qv_webservice/meeting_api.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_records.h"
#include "qv_webservice/web_service_sink.h"

class IE2ECryptoService;
class ConfLaunchParam;

namespace QV_webservice {

class IFNAdvDownloadingProgress;
class IKeluAppInstance;
class IKeluGoogleAPISink;
class IKeluFileService;
class IKeluFileServiceSink;
class IXmppMicroServiceSink;
class IKeluVAZWebAPISink;

class IWebServiceIface1;
class IWebServiceIface2;
class IWebServiceIface3;
class IWebServiceIface4;
class IWebServiceIface5;
class IWebServiceIface6;
class IWebServiceIface7;
class IWebServiceIface8;
class IWebServiceIface9;
class IWebServicePartnerIface;

// The Google API object (main operation 19). Requests answer nonzero when queued; results come through
// IKeluGoogleAPISink.
class HUX_API IKeluGoogleAPI {
 public:
  virtual int RefreshToken(const Hux::CStringW& refreshToken, const Hux::CStringW& clientId,
                           const Hux::CStringW& clientSecret, const Hux::CStringW& grantType,
                           Hux::CStringW& requestId) = 0;  // 0
  virtual int ExchangeAuthCode(const Hux::CStringW& code, const Hux::CStringW& clientId,
                               const Hux::CStringW& clientSecret, const Hux::CStringW& redirect,
                               const Hux::CStringW& grantType, Hux::CStringW& requestId) = 0;  // 1
  virtual Value Op2() { return 0; }                                                            // 2
  // Calendar operations: the Google-linked account text first, an out text last.
  virtual Value CalendarOp3(const Hux::CStringW& account, Value a, Hux::CStringW& out) = 0;                    // 3
  virtual Value CalendarOp4(const Hux::CStringW& account, const Hux::CStringW& text, Hux::CStringW& out) = 0;  // 4
  virtual Value CalendarOp5(const Hux::CStringW& account, Value a, Value b, Value c, Value d, Value e, Value f,
                            Hux::CStringW& out) = 0;  // 5
  virtual Value CalendarOp6(const Hux::CStringW& account, Value a, Value b, Value c, Value d, Value e, Value f, Value g,
                            Hux::CStringW& out) = 0;                                                  // 6
  virtual Value CalendarOp7(const Hux::CStringW& account, Value a, Value b, Hux::CStringW& out) = 0;  // 7

 protected:
  ~IKeluGoogleAPI() = default;
};

// The helper object of interface 1 operation 23 (URL builder and launch-text checker); given back
// through interface 1 operation 24.
class HUX_API IWebLaunchHelper {
 public:
  virtual Value Op0() { return 0; }  // 0
  // Nonzero when the text was understood.
  virtual int CheckLaunchText(const Hux::CStringW& text, Hux::CStringW& out) = 0;                                // 1
  virtual int BuildJoinUrl(int64_t meetingNumber, const Hux::CStringW& text, Hux::CStringW& url, int flag) = 0;  // 2
  // The link of the values set below (kind, own jid, peer jid, meeting id); nonzero when built.
  virtual int BuildShareUrl(Hux::CStringW& /*url*/) { return 0; }   // 3
  virtual int GetLaunchFlag(Hux::CStringW& text, int& flag) = 0;    // 4
  virtual void SetOwnJid(const Hux::CStringW& /*jid*/) {}           // 5
  virtual void SetPeerJid(const Hux::CStringW& /*jid*/) {}          // 6
  virtual Value Op7() { return 0; }                                 // 7
  virtual void SetMeetingId(const Hux::CStringW& /*meetingId*/) {}  // 8
  virtual Value Op9() { return 0; }                                 // 9
  virtual Value Op10() { return 0; }                                // 10
  virtual void SetLinkKind(int /*kind*/) {}                         // 11

 protected:
  ~IWebLaunchHelper() = default;
};

// The partner user API (partner interface operation 2); its results come through IKeluVAZWebAPISink.
class HUX_API IPartnerUserAPI {
 public:
  virtual Value Op0(Value a, Value b) = 0;  // 0
  virtual Value Op1(Value a, Value b, Value c, Value d, Value e, Value f) = 0;  // 1
  virtual Value Op2(Value a, Value b) = 0;                                      // 2

 protected:
  ~IPartnerUserAPI() = default;
};

// The host's call interface (IQVWebServiceAPI::GetCallInterface); the messenger uses its first five
// operations. Each answers nonzero when the host took the call.
class HUX_API IWebServiceCallInterface {
 public:
  // Three calls of one shape (value, text, three numbers), chosen by a call record's kind 0, 1 or 2.
  virtual int Call0(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) = 0;  // 0
  virtual int Call1(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) = 0;  // 1
  virtual int Call2(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) = 0;  // 2
  // 1 while the messenger holds an end-to-end policy text, else 0.
  virtual int SetE2EPolicyPresent(int32_t present) = 0;  // 3
  // 1 when the messenger session's policy allows, else 0.
  virtual int SetSessionPolicyAllowed(int32_t allowed) = 0;  // 4

 protected:
  ~IWebServiceCallInterface() = default;
};

class HUX_API IQVWebServiceAPI {
 public:
  // Parses a command line or launch URL; nonzero when parsed.
  virtual int ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out) = 0;  // 0
  // Base64: the buffer handed out goes back through FreeBuffer.
  virtual int Base64Encode(const void* data, int length, char** buffer, int* bufferLength) = 0;  // 1
  virtual int Base64Decode(const char* text, int length, char** buffer, int* bufferLength) = 0;  // 2
  virtual void FreeBuffer(void* buffer) = 0;                                                     // 3
  virtual int TransformLinkText(const Hux::CStringA& in, Hux::CStringA& out) = 0;                // 4
  virtual int DecodeLaunchText(const Hux::CStringA& in, Hux::CStringA& out, int flag) = 0;       // 5
  virtual Value Op6() { return 0; }                                                              // 6
  virtual Value Op7() { return 0; }                                                              // 7
  virtual Value Op8() { return 0; }                                                              // 8
  virtual Value Op9() { return 0; }                                                              // 9
  virtual Value Op10() { return 0; }                                                             // 10
  virtual int ConfirmVTLSCertificate(const void* record, int accept, int permanent) = 0;         // 11
  virtual void SetAppInstance(IKeluAppInstance* app) = 0;                                        // 12
  virtual Value Op13(Value a, Value b) = 0;                                                      // 13
  // The web domain the service tells the client to use; empty when it has none.
  virtual Hux::CStringW GetWebDomain() = 0;  // 14
  virtual Value Op15() { return 0; }         // 15
  virtual Value Op16() { return 0; }         // 16
  // Shut-down: the module stops calling its sinks.
  virtual void Stop(int flag) = 0;                                  // 17
  virtual void SetGoogleAPISink(IKeluGoogleAPISink* sink) = 0;      // 18
  virtual IKeluGoogleAPI* GetGoogleAPI() = 0;                       // 19
  virtual Value Op20() { return 0; }                                // 20
  virtual Value Op21() { return 0; }                                // 21
  virtual Value Op22() { return 0; }                                // 22
  virtual Value Op23() { return 0; }                                // 23
  virtual Value Op24() { return 0; }                                // 24
  virtual void SetFileServiceSink(IKeluFileServiceSink* sink) = 0;  // 25
  virtual Value Op26() { return 0; }                                // 26
  // The file service (uploads, downloads, file operations), or null when the module has none.
  virtual IKeluFileService* GetFileService() = 0;                         // 27
  virtual void SetXmppMicroServiceSink(IXmppMicroServiceSink* sink) = 0;  // 28
  virtual Value Op29() { return 0; }                                      // 29
  virtual void SetSink(IQVWebServiceSink* sink) = 0;                      // 30
  virtual Value Op31() { return 0; }                                      // 31
  // True when a web access key is available.
  virtual int GetWebAccessKey(Hux::CStringW& key) = 0;                       // 32
  virtual Value Op33() { return 0; }                                         // 33
  virtual IE2ECryptoService* GetCryptoService() = 0;                         // 34
  virtual void SetDataProtectorPassword(const Hux::CStringW& password) = 0;  // 35
  // The object the host's client data is given at start-up (client-data operation 2).
  virtual void* GetClientDataObject() = 0;  // 36
  // Starts a download; the request id comes back through the out text, its progress (when a sink is given)
  // from the module's threads, its end through sink slot 30.
  virtual int StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                            Hux::CStringW& requestId, IFNAdvDownloadingProgress* progress) = 0;  // 37
  int StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag, Hux::CStringW& requestId) {
    return StartDownload(url, localPath, flag, requestId, nullptr);
  }
  virtual Value Op38() { return 0; }                        // 38
  virtual Value Op39() { return 0; }                        // 39
  virtual void NotifyBusyInMeeting() = 0;                   // 40
  virtual void NotifyMeetingEnded() = 0;                    // 41
  virtual void SetInMeeting(int inMeeting) = 0;             // 42
  // Sends e-mail invitations to a ";"-separated address list; nonzero when sent.
  virtual int SendEmailInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& inviter,
                                  const Hux::CStringW& emails, const Hux::CStringW& text) = 0;  // 43
  virtual Value Op44() { return 0; }                                                            // 44
  virtual int RequestReleaseNotes(Hux::CStringW& out, int flag) = 0;                            // 45
  virtual Value Op46() { return 0; }                                                            // 46
  virtual int RequestPingList(Hux::CStringW& requestId, int flag) = 0;                          // 47
  virtual Value Op48() { return 0; }                                                            // 48
  virtual Value Op49() { return 0; }                                                            // 49
  virtual Value Op50() { return 0; }                                                            // 50
  virtual Value Op51() { return 0; }                                                            // 51
  virtual Value Op52(Value a, Value b, Value c) = 0;                                            // 52
  virtual Value Op53() { return 0; }                                                            // 53
  virtual void SetOption54(Value value) = 0;                                                    // 54
  virtual Value Op55() { return 0; }                                                            // 55
  virtual Value Op56() { return 0; }                                                            // 56
  virtual Value Op57(Value a, Value b) = 0;                                                     // 57
  virtual int SyncTextPair(Hux::CStringW& out) = 0;                                             // 58
  virtual Value Op59() { return 0; }                                                            // 59
  virtual Value Op60() { return 0; }                                                            // 60
  virtual Value Op61(Value a, Value b) = 0;                                                     // 61
  virtual Value Op62() { return 0; }                                                            // 62
  virtual Hux::CStringW GetText63() = 0;                                                        // 63

  // The further interfaces of the module's object (after the places above, so they move no place).
  virtual IWebServiceIface1* Iface1() = 0;
  virtual IWebServiceIface2* Iface2() = 0;
  virtual IWebServiceIface3* Iface3() = 0;
  virtual IWebServiceIface4* Iface4() = 0;
  virtual IWebServiceIface5* Iface5() = 0;
  virtual IWebServiceIface6* Iface6() = 0;
  virtual IWebServiceIface7* Iface7() = 0;
  virtual IWebServiceIface8* Iface8() = 0;
  virtual IWebServiceIface9* Iface9() = 0;
  virtual IWebServicePartnerIface* IfacePartner() = 0;
  // Metrics, crash uploads, plug-in and client updates; null when the module offers none.
  virtual IWebServiceMaintenance* IfaceMaintenance() { return nullptr; }
  // The meeting interface and item factory; none when the module offers no meetings.
  virtual IWebServiceMeetingAPI* MeetingAPI() { return nullptr; }
  // One HTTP request answered before it returns; callable from any thread. No header lines and an empty
  // body fetch the URL, otherwise the body is posted. Nonzero when the answer came with success; 0 when
  // the module cannot send it.
  virtual int SendSyncUrlRequest(const Hux::CStringW& /*url*/, const Hux::CStringW* /*headers*/,
                                 int /*headerCount*/, const Hux::CStringA& /*body*/, Hux::CStringA& /*response*/) {
    return 0;
  }
  // The invitation objects' factory; none when the module offers no invitations.
  virtual IInvitationFactory* InvitationFactory() { return nullptr; }
  // Phone registration and address-book matching; nonzero with the request id when sent. The answers come
  // back to the application object, which hands them to the contacts helper.
  virtual int RegisterPhoneNumber(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, Hux::CStringW&) {
    return 0;
  }
  virtual int RemovePhoneRegistration(int64_t, int64_t, Hux::CStringW&) { return 0; }
  virtual int VerifyPhoneNumber(const Hux::CStringW&, const Hux::CStringW&, int64_t, Hux::CStringW&) { return 0; }
  virtual int MatchContacts(const std::vector<AddressBookEntry>&, const Hux::CStringW&, const Hux::CStringW&,
                            Hux::CStringW&) {
    return 0;
  }
  // The host's call interface; none when the module offers it not.
  virtual IWebServiceCallInterface* GetCallInterface() { return nullptr; }
  // Two values, or a value, a list and a value, handed to the module as they are; 0 when not taken.
  virtual int PassTwoValues(const Hux::CStringW& /*text*/, int32_t /*value*/) { return 0; }
  virtual int PassListValues(const Hux::CStringW& /*text*/, const std::vector<Hux::CStringW>& /*list*/,
                             int32_t /*value*/) {
    return 0;
  }
  // Looks a contact up by e-mail; the answer (request id, result, JID) reaches the sink's messenger result
  // (slot 70). Nonzero when the look-up started; its id is written out.
  virtual int ResolveContact(const Hux::CStringW& /*email*/, Hux::CStringW& /*requestId*/) { return 0; }

 protected:
  ~IQVWebServiceAPI() = default;
};

// Interface 1: meeting items, launch-parameter objects and launch helpers.
class HUX_API IWebServiceIface1 {
 public:
  virtual MeetingItem* CreateMeetingItem(Value a, Value b) = 0;  // 0
  virtual void ReleaseMeetingItem(MeetingItem* item) = 0;        // 1
  // A new meeting item copied from an entry of a meeting list.
  virtual MeetingItem* CopyMeetingItem(const MeetingItem* entry) = 0;  // 2
  virtual Value Op3() { return 0; }                                    // 3
  virtual Value Op4() { return 0; }                                    // 4
  virtual Value Op5() { return 0; }                                    // 5
  virtual Value Op6() { return 0; }                                    // 6
  virtual Value Op7() { return 0; }                                    // 7
  virtual Value Op8() { return 0; }                                    // 8
  virtual Value Op9() { return 0; }                                    // 9
  virtual Value Op10() { return 0; }                                   // 10
  virtual Value Op11() { return 0; }                                   // 11
  virtual Value Op12() { return 0; }                                   // 12
  virtual Value Op13() { return 0; }                                   // 13
  virtual Value Op14() { return 0; }                                   // 14
  virtual Value Op15() { return 0; }                                   // 15
  virtual Value Op16() { return 0; }                                   // 16
  virtual Value Op17() { return 0; }                                   // 17
  virtual Value Op18() { return 0; }                                   // 18
  virtual Value Op19() { return 0; }                                   // 19
  virtual Value Op20() { return 0; }                                   // 20
  virtual Value Op21() { return 0; }                                   // 21
  virtual Value Op22() { return 0; }                                   // 22
  virtual IWebLaunchHelper* CreateLaunchHelper() = 0;                  // 23
  virtual void ReleaseLaunchHelper(IWebLaunchHelper* helper) = 0;      // 24
  virtual ConfLaunchParam* CreateConfLaunchParam() = 0;                // 25
  virtual void ReleaseConfLaunchParam(ConfLaunchParam* param) = 0;     // 26
  virtual Value Op27() { return 0; }                                   // 27
  virtual Value Op28() { return 0; }                                   // 28
  // Nonzero when the text names a meeting; its number goes to the out value.
  virtual int ResolveMeetingString(const Hux::CStringW& text, int64_t& number, int flag) = 0;  // 29

 protected:
  ~IWebServiceIface1() = default;
};

// Interface 2: account, sign-in and profile. Sign-in requests answer 1 when sent; the result comes
// through sink slot 8.
class HUX_API IWebServiceIface2 {
 public:
  virtual Value Op0() { return 0; }                                                                          // 0
  virtual Value Op1() { return 0; }                                                                          // 1
  virtual Hux::CStringW GetLoginInfoText() = 0;                                                              // 2
  virtual Value Op3(Value a, Value b, Value c, Value d, const Hux::CStringW& text, Hux::CStringW& out) = 0;  // 3
  virtual Value Op4(Value a, Value b, Value c, Hux::CStringW& out) = 0;                                      // 4
  virtual Value Op5(Value a, Hux::CStringW& out) = 0;                                                        // 5
  virtual int RegisterWithEmail(Value kind, const Hux::CStringW& email, Value a, Value b, Value c, Value d,
                                Hux::CStringW& out) = 0;  // 6
  virtual int LoginWithEmail(const Hux::CStringW& email, const Hux::CStringW& password, const Hux::CStringW& t3,
                             const Hux::CStringW& t4, const Hux::CStringW& t5) = 0;  // 7
  virtual int LoginWithEmailToken(const Hux::CStringW& token, const Hux::CStringW& t2,
                                  const Hux::CStringW& t3) = 0;  // 8
  virtual int LoginWithFacebookToken(const Hux::CStringW& token, const Hux::CStringW& t2,
                                     const Hux::CStringW& t3) = 0;  // 9
  virtual int LoginWithGoogleToken(const Hux::CStringW& accessToken, const Hux::CStringW& email,
                                   const Hux::CStringW& extra, Hux::CStringW& out) = 0;    // 10
  virtual int LoginWithSSOToken(const Hux::CStringW& token, const Hux::CStringW& t2) = 0;  // 11
  virtual Value Op12() { return 0; }                                                       // 12
  virtual Value Op13() { return 0; }                                                       // 13
  virtual int Logout(const Hux::CStringW& t1, const Hux::CStringW& t2) = 0;                // 14
  virtual Value Op15() { return 0; }                                                       // 15
  virtual Value Op16(Hux::CStringW& out) = 0;                                              // 16
  // The module writes the new request id into the in-out text; the result comes through sink slot 53.
  virtual int UploadProfilePicture(const Hux::CStringW& path, Hux::CStringW& requestId) = 0;  // 17
  // Result through sink slot 54.
  virtual int UpdateUserName(const Hux::CStringW& first, const Hux::CStringW& last,
                             Hux::CStringW& requestId) = 0;  // 18
  virtual Value Op19() { return 0; }                         // 19
  // Empty user id: the own profile; the result comes through sink slot 55.
  virtual int FetchProfile(const Hux::CStringW& userId) = 0;  // 20
  virtual Value Op21() { return 0; }                          // 21
  virtual Value Op22() { return 0; }                          // 22
  virtual Value Op23(Hux::CStringW& out) = 0;                 // 23
  // Result through sink slot 67.
  virtual Value Op24(Value a, Value b, Hux::CStringW& requestId) = 0;  // 24
  // Result through sink slot 47.
  virtual int RequestMessengerToken(const Hux::CStringW& xmppUserId, Hux::CStringW& requestId) = 0;  // 25
  virtual Value Op26(Value a, Value b) = 0;                                                          // 26
  virtual Value Op27() { return 0; }                                                                 // 27
  virtual Value Op28() { return 0; }                                                                 // 28
  virtual Value Op29() { return 0; }                                                                 // 29
  virtual Value Op30() { return 0; }                                                                 // 30
  virtual Value Op31(Value a, Value b) = 0;                                                          // 31
  virtual Value Op32(Value a, Value b) = 0;                                                          // 32
  virtual Value Op33(Value a, Value b, Value c) = 0;                                                 // 33

 protected:
  ~IWebServiceIface2() = default;
};

// Interface 3: meeting requests.
class HUX_API IWebServiceIface3 {
 public:
  virtual Value Op0(Value a, Value b, int flag, const Hux::CStringW& text) = 0;  // 0
  virtual Value Op1() { return 0; }                                              // 1
  virtual Value Op2() { return 0; }                                              // 2
  virtual Value Op3() { return 0; }                                              // 3
  virtual Value Op4() { return 0; }                                              // 4
  virtual Value Op5() { return 0; }                                              // 5
  virtual Value Op6() { return 0; }                                              // 6
  // Asks whether a meeting exists; the request id comes back through the out text.
  virtual Value VerifyMeeting(const Hux::CStringW& text, const Hux::CStringW& meetingNumber,
                              Hux::CStringW& requestId) = 0;            // 7
  virtual Value Op8() { return 0; }                                     // 8
  virtual Value Op9(Value a, const Hux::CStringW& text) = 0;            // 9
  virtual Value Op10() { return 0; }                                    // 10
  virtual Value Op11() { return 0; }                                    // 11
  virtual Value Op12() { return 0; }                                    // 12
  virtual Value Op13(Value a, Value b, const Hux::CStringW& text) = 0;  // 13
  virtual Value RequestPreScheduledConfs(Value b, Value a) = 0;         // 14

 protected:
  ~IWebServiceIface3() = default;
};

// Interface 4: client settings, proxy and hosts.
class HUX_API IWebServiceIface4 {
 public:
  virtual void SetBrowserText(const Hux::CStringW& text) = 0;  // 0
  virtual Hux::CStringW GetText1() = 0;                        // 1
  // Answers 1 when the list was filled.
  virtual int QueryEntries(Value a, std::vector<WebServiceEntry>* entries) = 0;  // 2
  virtual Value Op3(Value a, Value b, Value c, Value d, Value e, Value f) = 0;   // 3
  virtual Value Op4(Value a, Value b, Value c, Value d, Value e) = 0;            // 4
  virtual int SubmitProxyAuth(int proxyType, const Hux::CStringW& server, int port, const Hux::CStringW& user,
                              const Hux::CStringW& password, int flag) = 0;  // 5
  virtual Value Op6(Value a, Value b, Value c, Value d, Value e) = 0;        // 6
  // 8-bit host texts ("https://" + host).
  virtual void SetTrustedHosts(const std::vector<Hux::CStringA>& hosts) = 0;  // 7
  virtual Value Op8(uint8_t* scratch) = 0;                                    // 8
  // Shut-down: the module drops what it holds for this module.
  virtual void ReleaseAll() = 0;  // 9

 protected:
  ~IWebServiceIface4() = default;
};

// Interfaces 5 and 7: no operation is used.
class HUX_API IWebServiceIface5 {
 protected:
  ~IWebServiceIface5() = default;
};

// Interface 6: log uploads.
class HUX_API IWebServiceIface6 {
 public:
  virtual Value Op0() { return 0; }  // 0
  virtual Value Op1() { return 0; }  // 1
  // Uploads a log; the request id comes back through the out text.
  virtual Value UploadLog(const Hux::CStringW& line, Hux::CStringW& requestId, int flag, Value value) = 0;  // 2
  // Starts the memory-log uploads and appends their request ids.
  virtual Value UploadMemoryLogs(std::vector<Hux::CStringW>* requestIds) = 0;                                  // 3
  virtual Value Op4() { return 0; }                                                                            // 4
  virtual Value Op5(Value a, Value b, Value c, Value d, const std::vector<Hux::CStringW>* list, Value e) = 0;  // 5

 protected:
  ~IWebServiceIface6() = default;
};

class HUX_API IWebServiceIface7 {
 protected:
  ~IWebServiceIface7() = default;
};

// Interface 8: invitations, local share and profile changes.
class HUX_API IWebServiceIface8 {
 public:
  virtual Value Op0(Value a, Value b) = 0;                                        // 0
  virtual Value Op1() = 0;                                                        // 1
  virtual Value FillInvitation(void* record, const Hux::CStringW& text) = 0;      // 2
  virtual Value Op3() { return 0; }                                               // 3
  virtual Value GetLocalShareOption(Value a, Value b) = 0;                        // 4
  virtual Value Op5() { return 0; }                                               // 5
  virtual Value Op6() { return 0; }                                               // 6
  virtual Value SubmitProfileChange(const void* record, Hux::CStringW& out) = 0;  // 7

 protected:
  ~IWebServiceIface8() = default;
};

// Interface 9: request submission. Nonzero: accepted, the module owns the request, sets its id and
// later calls OnRequestDone on the main thread. Zero: the request stays with the submitter.
class HUX_API IWebServiceIface9 {
 public:
  virtual int SubmitRequest(BaseRequest* request) = 0;  // 0
  // Withdraws an accepted request: hands it back (the caller deletes it), or null when the id is unknown.
  virtual BaseRequest* CancelRequest(const Hux::CStringW& requestId, int flag) = 0;  // 1

 protected:
  ~IWebServiceIface9() = default;
};

// The partner interface.
class HUX_API IWebServicePartnerIface {
 public:
  virtual void SetPartnerSink(IKeluVAZWebAPISink* sink) = 0;  // 0
  virtual Value Op1() { return 0; }                           // 1
  virtual IPartnerUserAPI* GetPartnerUserAPI() = 0;           // 2
  // The request id comes back through the out text.
  virtual int RequestPartnerList(const Hux::CStringW& kind, const Hux::CStringW& text,
                                 Hux::CStringW& requestId) = 0;  // 3
  virtual Value Op4() { return 0; }                              // 4
  virtual Value Op5() { return 0; }                              // 5
  virtual Value Op6() { return 0; }                              // 6
  // Answers 1 when sent; the result comes through sink slot 8.
  virtual int LoginWithPartnerRecord(const PartnerLoginRecord& record) = 0;                       // 7
  virtual int GetPartnerErrorText(const LoginResult* result, Hux::CStringW& text, int flag) = 0;  // 8

 protected:
  ~IWebServicePartnerIface() = default;
};

}  // namespace QV_webservice
