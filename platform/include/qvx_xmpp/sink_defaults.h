/*
 * Gives five callback interfaces of the client a base class whose methods read none of their
 * arguments and only return a constant. A virtual call made through an interface lands in the
 * derived sink's override where there is one, and in the constant here otherwise. The classes
 * declare no fields and no method calls another, so they share no state and need no order of
 * calls. A callback that a derived sink leaves out is therefore dropped silently, with its data
 * and any error code in it.
 */
#pragma once
// Sink implementations that answer every operation with 0 (2 for the places that have no role), for
// sinks that handle only some of the client's callbacks and override just those.

#include "qvx_xmpp/xmpp_sinks.h"

namespace qvx_xmpp {

// Every method here answers 0. Each is marked override, so a signature changed in the interface
// stops this class from compiling. Derived sinks need the same marking: without it, a method whose
// parameters differ slightly only hides the one here, and calls through the interface still get 0.
class DefaultQVXXmppClientSink : public IQVXXmppClientSink {
 public:
  int32_t OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) override { return 0; }
  // The failure code is dropped, so a sink that must tell a failed login from no login at all has
  // to override this one as well as OnLoggedIn.
  int32_t OnLoginFailed(int32_t) override { return 0; }
  int32_t OnConnectProgress(int32_t) override { return 0; }
  int32_t OnDisconnected(int32_t, uint32_t) override { return 0; }
  // The vector is a non-const reference, the one argument here that an override could fill. The
  // default leaves it as the caller passed it, so an answer of 0 does not mean that records were
  // added.
  int32_t OnHostWebServiceCall2(const Hux::CStringA&, std::vector<ProxyRecord>&) override { return 0; }
  int32_t OnHostWebServiceCall4(void*, int64_t, int64_t, int64_t, int64_t) override { return 0; }
  int32_t OnBuddyProfileChanged(const Hux::CStringW&) override { return 0; }
  int32_t OnStoredList0(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnStoredValue(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  // Errors get the same 0 as the result callbacks. A sink that waits on a request id has to
  // override this too, or the failed request leaves no trace in it.
  int32_t OnRequestError(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnStoredList1(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnStoredList2(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnClientFlagEvent(const Hux::CStringW&, bool) override { return 0; }
  int32_t OnMarkUnreadChanged(const Hux::CStringA&, bool) override { return 0; }
  int32_t OnMarkUnreadSessions(const MarkUnreadRecord&) override { return 0; }
  int32_t OnHistorySyncProgress(const Hux::CStringW&, int32_t, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnHistorySyncDone(const Hux::CStringW&) override { return 0; }
  int32_t OnSessionMarksFetched(int32_t, int32_t, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>&, const std::vector<Hux::CStringW>&) override {
    return 0;
  }
  int32_t OnSessionMarkRecord(const SessionMarkRecord&) override { return 0; }
  int32_t OnPrivateStoreAnswered(const Hux::CStringW&) override { return 0; }
  int32_t OnE2EPolicyText(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnPrivateStoreFetched(const Hux::CStringW&, const PrivateStoreFetchResult&) override { return 0; }
  int32_t OnPrivateStoreResult(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnNotificationRecord(const NotificationRecord&) override { return 0; }
  int32_t OnRefreshOwnProfile() override { return 0; }
  // This and EndDataTransaction are defaulted independently and neither opens nor closes anything.
  // A sink that overrides one to start grouped work needs the other to finish it.
  int32_t BeginDataTransaction() override { return 0; }
  int32_t EndDataTransaction() override { return 0; }
};

// The number in Op15 and Op22 is the method's zero-based place in this list: fifteen methods stand
// before Op15, and OnBuddyVCardRequest after Op22 is place 23. The order of virtual calls is fixed
// by the interface, so moving an override here changes only how it reads.
class DefaultQVXXmppBuddyListMgrSink : public IQVXXmppBuddyListMgrSink {
 public:
  int32_t OnRosterReceived() override { return 0; }
  int32_t OnBuddiesUpdated(const std::vector<RosterItemParam>&) override { return 0; }
  int32_t OnBuddyRemoved(const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyNameChanged(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyRecord(const RosterItemParam&) override { return 0; }
  int32_t OnBuddyAddedToGroups(const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyAdded(const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyDeleted(const Hux::CStringW&) override { return 0; }
  int32_t OnSubscriptionRequest(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnSubscriptionWithdrawn(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnSubscriptionAccepted(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnBuddySubscribed(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnUnsubscribed(const Hux::CStringW&, const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnSubscriptionRejected(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnReservedRosterEvent(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t Op15() override { return 2; }
  int32_t OnRosterItemAdded(const Hux::CStringW&) override { return 0; }
  int32_t OnRosterVersion(int32_t, const std::vector<RosterItemParam>&) override { return 0; }
  // The item list is not split up into calls of OnRosterItemAdded or OnBuddiesUpdated; a sink that
  // follows the roster must override each form of the news it wants.
  int32_t OnRosterChanged(int32_t, const std::vector<RosterItemParam>&, int32_t, const Hux::CStringW&,
                          int32_t) override {
    return 0;
  }
  int32_t OnRosterItems(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override {
    return 0;
  }
  int32_t OnRosterItemRemoved(const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyResourceText(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t Op22() override { return 2; }
  int32_t OnBuddyVCardRequest(const Hux::CStringW&) override { return 0; }
};

// Op3 and Op4 also exist, with the same signature, in the group chat sink below. In a class that
// derives from both, one Op3 override replaces both defaults.
class DefaultQVXXmppPresenceMgrSink : public IQVXXmppPresenceMgrSink {
 public:
  int32_t OnPresence(const Hux::CStringW&, const Hux::CStringW&, int32_t,
                     const PresenceResourceRecord&) override {
    return 0;
  }
  int32_t OnBuddyInformation(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnOwnPresence(int32_t, const Hux::CStringW&) override { return 0; }
  int32_t Op3() override { return 2; }
  int32_t Op4() override { return 2; }
  // The records are not handed on one by one to OnPresence. A sink that overrides only OnPresence
  // learns nothing from a list, nor from OnSecondPresenceBatch.
  int32_t OnPresenceList(const std::vector<BuddyPresenceRecord>&, int32_t) override { return 0; }
  int32_t OnVCardsReceived(const Hux::CStringW&, const std::vector<VCardParam>&) override { return 0; }
  int32_t OnSecondPresenceBatch(const Hux::CStringW&, const std::vector<BuddyPresenceRecord>&) override {
    return 0;
  }
};

class DefaultQVXXmppIMMgrSink : public IQVXXmppIMMgrSink {
 public:
  int32_t OnIMMessage(const IMMessageParam&) override { return 0; }
  // Takes the same record type as OnIMMessage but does not forward to it, so an override of
  // OnIMMessage alone does not see these records.
  int32_t OnHistoryBatchMarker(const IMMessageParam&) override { return 0; }
  int32_t OnReceiptRequested(const IMMessageParam&) override { return 0; }
  int32_t OnMessageState(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnXmppTextEvent(int32_t, const TextValueRecord&) override { return 0; }
  int32_t Op5() override { return 2; }
  int32_t Op6() override { return 2; }
  int32_t OnMessageUpdated(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                           const Hux::CStringW&) override {
    return 0;
  }
  int32_t OnSessionMarkSync(const std::vector<ReadStateEntry>&) override { return 0; }
  int32_t OnSessionMarkNewest(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  // Has one int32_t more than OnSessionMarkNewest and does not fall back to it. A sink that treats
  // both alike has to override both.
  int32_t OnSessionMarkNewestEx(const Hux::CStringW&, const std::vector<Hux::CStringW>&, int32_t) override { return 0; }
};

// Here the places answering 2 are Op1 to Op5, Op7 and Op8; OnRoomEventStub, at place 6 between
// them, answers 0 like the named callbacks.
class DefaultQVXGroupChatMgrSink : public IQVXGroupChatMgrSink {
 public:
  int32_t OnRoomMessage(const Hux::CStringW&, const IMMessageParam&) override { return 0; }
  int32_t Op1() override { return 2; }
  int32_t Op2() override { return 2; }
  int32_t Op3() override { return 2; }
  int32_t Op4() override { return 2; }
  int32_t Op5() override { return 2; }
  int32_t OnRoomEventStub(const Hux::CStringW&, const Hux::CStringW&, int32_t, int32_t, int32_t) override { return 0; }
  int32_t Op7() override { return 2; }
  int32_t Op8() override { return 2; }
  int32_t OnRoomNameChanged(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, int32_t) override {
    return 0;
  }
  int32_t OnRoomList(int32_t, const std::vector<RoomItemParam>&, const Hux::CStringW&) override { return 0; }
  int32_t OnPublicRoomSearchResult(int32_t, int32_t, const std::vector<RoomItemParam>&,
                                   const Hux::CStringW&) override {
    return 0;
  }
  int32_t OnRoomInfo(int32_t, const RoomInfoParam&) override { return 0; }
  // The int32_t and the resultCode inside the record are both left unread, so a refused request
  // gets the same 0 as a completed one.
  int32_t OnCreateRoomResult(int32_t, const RoomInfoParam&) override { return 0; }
  int32_t OnAddMembersResult(int32_t, const RoomInfoParam&) override { return 0; }
  int32_t OnRemoveMembersResult(int32_t, const RoomInfoParam&) override { return 0; }
  int32_t OnRoomChangeResult(const RoomInfoParam&) override { return 0; }
  int32_t OnRoomEvent(int32_t, const RoomInfoParam&) override { return 0; }
  int32_t OnRoomHistoryResult(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnDeleteRoomResult(const RoomInfoParam&) override { return 0; }
  int32_t OnRoomMessageResult(const Hux::CStringW&, int32_t, const Hux::CStringW&) override { return 0; }
};

}  // namespace qvx_xmpp
