/*
 * Lets the notification manager and its channel run without a messenger: the helper double
 * supplies account texts and takes outgoing payloads, and the sink double takes what the manager
 * reports upward. Each forwarded payload gets a new stanza id, which a test rebuilds from the
 * counter to report the result of that send. Both doubles store copies, so expectations can be
 * checked after the objects passed in are gone.
 */
#pragma once
// Doubles of the application as the notification manager and its channel see it.

#include <vector>

#include "fake_web_service.h"
#include "hux/string_convert.h"
#include "qv_webservice/invitation_info.h"
#include "qvx_xmpp/message_payloads.h"
#include "scheduling/notification_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/notification_sink.h"

namespace notify_test {

// The peer is kept beside the payload because the address a channel picks among several callees is
// checked separately from the text.
struct SentPayload {
  qvx_xmpp::InvitationParam payload;
  Hux::CStringW peer;
};

class FakeHelper : public IKeluNotificationHelper {
 public:
  int loggedIn = 1;
  int sendResult = 1;
  // Handed out unchanged on each call, so a sent invitation record carries exactly 7 unless a test
  // sets another value.
  int sequence = 7;
  Hux::CStringW selfText;
  Hux::CStringW displayName = u"Ann";
  std::vector<SentPayload> sent;
  int nextStanza = 0;

  int login97 = 0;
  int IsLoginType97() override { return login97; }
  int IsMyAccount(Hux::CStringW& out) override {
    out = u"ann@example.com";
    return 1;
  }
  // Writes into the caller's own string and returns that same reference, so nothing dangles; the
  // other reference-returning getters follow the same pattern.
  Hux::CStringW& SetProfileOption22(Hux::CStringW& value) override { return value = displayName; }
  Hux::CStringW GetClientGUIDCached() override { return u"GUID-1"; }
  Hux::CStringW& SetContactsOptionForNotifier(Hux::CStringW& value) override { return value = u"+15550100"; }
  int GetMessengerAccountId(Hux::CStringW& out) override {
    out = u"ann";
    return 1;
  }
  Hux::CStringW& GetNotificationServer(Hux::CStringW& host, int&) override { return host; }
  int GetNotificationMgrValue() override { return sequence; }
  void GetActiveMeetingNumberAndTopic(int64_t&, Hux::CStringW&) override {}
  Hux::CStringW& GetMessengerJidIfEnabled(Hux::CStringW& out) override { return out = u"ann@chat"; }
  int SendChatText(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  Hux::CStringW& GetMessengerSelfText(Hux::CStringW& out, const Hux::CStringW&) override { return out = selfText; }
  // The payload is recorded and a stanza id used up before sendResult is looked at, so a refused
  // send counts too. The counter is raised first, which makes the first id "stanza-1".
  int ForwardNotificationToMessenger(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peer,
                                     Hux::CStringW& outStanzaId) override {
    sent.push_back({payload, peer});
    outStanzaId = Hux::FromUtf8("stanza-" + std::to_string(++nextStanza));
    return sendResult;
  }
  // With 0 here the channel gives up before it forwards anything, so sent stays unchanged.
  int GetMessengerValue4() override { return loggedIn; }
  int GetMessengerText14() override { return 0; }
};

struct UiEvent {
  Hux::CStringW callee;
  int64_t id;
  int success;
};

// sinkOp tells which callback ran, while kind is read from the object, so a test can check that
// the two agree. display stays empty for notices.
struct Incoming {
  int sinkOp;  // 0 call invitation, 1 notice, 2 notice 2
  int kind;
  int64_t id;
  int64_t number;
  Hux::CStringW sender;
  Hux::CStringW text;
  Hux::CStringW display;
};

class FakeSink : public IKeluNotificationSink {
 public:
  std::vector<UiEvent> uiEvents;
  std::vector<Incoming> incoming;
  // Copies the values instead of keeping the pointer, because the manager has returned the
  // invitation object to its factory by the time a test looks.
  int OnCallInvitation(InvitationInfo* o, const Hux::CStringW& s, const Hux::CStringW& t,
                       const Hux::CStringW& d) override {
    incoming.push_back({0, o->kind, o->firstValue, o->secondValue, s, t, d});
    return 1;
  }
  int OnInvitationNotice(InvitationInfo* o, const Hux::CStringW& s, const Hux::CStringW& t) override {
    incoming.push_back({1, o->kind, o->firstValue, o->secondValue, s, t, {}});
    return 1;
  }
  int OnInvitationNotice2(InvitationInfo* o, const Hux::CStringW& s, const Hux::CStringW& t) override {
    incoming.push_back({2, o->kind, o->firstValue, o->secondValue, s, t, {}});
    return 1;
  }
  void PassNoticeToMessenger(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                             const Hux::CStringA&) override {}
  void OnNotificationUIEvent(const Hux::CStringW&, const Hux::CStringW& callee, int64_t id, int success) override {
    uiEvents.push_back({callee, id, success});
  }
};

}  // namespace notify_test
