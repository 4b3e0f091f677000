/*
 * Turns received invitation text into numbered events on one global sink. HandleInvitationText
 * parses the text into an object from the web service's factory, dispatches it by kind and
 * releases it; Post copies the object into a record and calls the sink directly. The sink has to
 * be set first, because both the factory and the delivery go through it, and without it these
 * calls return 0 or null.
 */
#include "scheduling/invitation_dispatch.h"

#include "qv_webservice/invitation_info.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/invitation_event_handler.h"
#include "scheduling/invitation_notify_record.h"

namespace {

// Held but not owned: whoever set it must clear it before the handler is destroyed.
IInvitationEventHandler* g_sink = nullptr;

QV_webservice::IInvitationFactory* Factory() {
  QV_webservice::IQVWebServiceAPI* ws = g_sink ? g_sink->GetWebServiceForInvitation() : nullptr;
  return ws ? ws->InvitationFactory() : nullptr;
}

// Uses the sink unchecked, so callers test it first. The record lives only for this call; a
// handler that needs it longer has to copy it.
void Post(int event, const InvitationInfo& o, const Hux::CStringW& s1, const Hux::CStringW& s2,
          const Hux::CStringW& s3) {
  InvitationNotifyRecord record;
  record.FillFromInvitation(o, s1, s2, s3);
  g_sink->OnInvitationEvent(event, record);
}

}  // namespace

void InvitationNotifyRecord::FillFromInvitation(const InvitationInfo& o, const Hux::CStringW& sender,
                                                const Hux::CStringW& channel, const Hux::CStringW& display) {
  firstText = o.firstText;
  secondText = o.secondText;
  mainText = o.mainText;
  fourthText = o.fourthText;
  firstValue = o.firstValue;
  secondValue = o.secondValue;
  thirdValue = o.thirdValue;
  senderJid = sender;
  channelText = channel;
  displayText = display;
  flag = o.flag;
  if (flag) firstTextCopy = o.firstText;
  list.clear();
  // The moment of filling, not a time taken from the invitation.
  time = Hux::Time::Now();
}

void SetInvitationNotifySink(IInvitationEventHandler* sink) { g_sink = sink; }
void ClearInvitationNotifySink() { g_sink = nullptr; }
IInvitationEventHandler* GetInvitationNotifySink() { return g_sink; }

int DispatchInvitationNotification(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                   const Hux::CStringW& channelText, const Hux::CStringW& displayText) {
  if (!g_sink || !invitation) return 0;
  const Hux::CStringW none;
  switch (invitation->kind) {
    case InvitationInfo::kInvitation:
      // With neither a meeting id nor a positive meeting number no event is posted, yet the result
      // is 1 as for a posted invitation.
      if (invitation->mainText.IsEmpty() && invitation->secondValue <= 0) return 1;
      Post(kInvitationEventCall, *invitation, senderJid, channelText, displayText);
      return 1;
    case InvitationInfo::kAnswer2:
      Post(kInvitationEventAccepted, *invitation, none, none, none);
      return 0;
    case InvitationInfo::kAnswer3:
    case InvitationInfo::kAnswer5:
      Post(kInvitationEventDeclined, *invitation, none, none, none);
      return 0;
    case InvitationInfo::kWithdrawal:
      Post(kInvitationEventKind4, *invitation, none, none, none);
      return 2;
    default:
      return 0;
  }
}

// The caller owns the returned object and must give it back through the factory. An object that
// fails is released here.
InvitationInfo* ParseInvitationText(const Hux::CStringW& text) {
  QV_webservice::IInvitationFactory* factory = Factory();
  InvitationInfo* o = factory ? factory->CreateInvitation() : nullptr;
  if (!o) return nullptr;
  Hux::CStringW intermediate;
  // Stays 0 when ParseText fails, so one test below covers both failures.
  int valid = 0;
  if (o->ParseText(text, intermediate)) o->Validate(intermediate, valid);
  if (valid) return o;
  factory->ReleaseInvitation(o);
  return nullptr;
}

int HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& senderJid, const Hux::CStringW& displayText) {
  // Fetched up front so that the release below need not go through the sink again after the
  // handler has run.
  QV_webservice::IInvitationFactory* factory = Factory();
  if (!factory) return 0;
  InvitationInfo* o = ParseInvitationText(body);
  if (!o) return 0;
  o->senderJid = senderJid;
  const int result = DispatchInvitationNotification(o, senderJid, Hux::CStringW(), displayText);
  factory->ReleaseInvitation(o);
  return result;
}
