#pragma once
// Sink implementations that answer every operation with 0 (2 for the places that have no role), for
// tests that override only the operations they watch.

#include "qvx_xmpp/xmpp_sinks.h"

namespace hux_test {

class StubQVXXmppClientSink : public qvx_xmpp::IQVXXmppClientSink {
 public:
  int32_t OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) override { return 0; }
  int32_t OnLoginFailed(int32_t) override { return 0; }
  int32_t OnConnectProgress(int32_t) override { return 0; }
  int32_t OnDisconnected(int32_t, uint32_t) override { return 0; }
  int32_t OnHostWebServiceCall2(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnHostWebServiceCall4(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                int32_t) override {
    return 0;
  }
  int32_t OnBuddyProfileChanged(const Hux::CStringW&) override { return 0; }
  int32_t OnStoredList0(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnStoredValue(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnRequestError(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnStoredList1(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnStoredList2(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnClientFlagEvent(const Hux::CStringW&, bool) override { return 0; }
  int32_t OnMarkUnreadChanged(const Hux::CStringA&, bool) override { return 0; }
  int32_t OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord&) override { return 0; }
  int32_t OnHistorySyncProgress(const Hux::CStringW&, int32_t, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnHistorySyncDone(const Hux::CStringW&) override { return 0; }
  int32_t OnSessionMarksFetched(int32_t, int32_t, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>&, const std::vector<Hux::CStringW>&) override {
    return 0;
  }
  int32_t OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord&) override { return 0; }
  int32_t OnPrivateStoreAnswered(const Hux::CStringW&) override { return 0; }
  int32_t OnE2EPolicyText(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnPrivateStoreFetched(const Hux::CStringW&, const qvx_xmpp::PrivateStoreFetchResult&) override { return 0; }
  int32_t OnPrivateStoreResult(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnNotificationRecord(const Hux::CStringW&) override { return 0; }
  int32_t OnRefreshOwnProfile() override { return 0; }
  int32_t BeginDataTransaction() override { return 0; }
  int32_t EndDataTransaction() override { return 0; }
};

class StubQVXXmppBuddyListMgrSink : public qvx_xmpp::IQVXXmppBuddyListMgrSink {
 public:
  int32_t OnRosterReceived() override { return 0; }
  int32_t OnBuddiesUpdated(const std::vector<qvx_xmpp::RosterItemParam>&) override { return 0; }
  int32_t OnBuddyRemoved(const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyNameChanged(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnBuddyRecord(const qvx_xmpp::RosterItemParam&) override { return 0; }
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
  int32_t OnRosterVersion(int32_t, const std::vector<qvx_xmpp::RosterItemParam>&) override { return 0; }
  int32_t OnRosterChanged(int32_t, const std::vector<qvx_xmpp::RosterItemParam>&, int32_t, const Hux::CStringW&,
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

class StubQVXXmppPresenceMgrSink : public qvx_xmpp::IQVXXmppPresenceMgrSink {
 public:
  int32_t OnPresence(const Hux::CStringW&, const Hux::CStringW&, int32_t,
                     const qvx_xmpp::PresenceResourceRecord&) override {
    return 0;
  }
  int32_t OnBuddyInformation(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int32_t OnOwnPresence(int32_t, const Hux::CStringW&) override { return 0; }
  int32_t Op3() override { return 2; }
  int32_t Op4() override { return 2; }
  int32_t OnPresenceList(const std::vector<qvx_xmpp::BuddyPresenceRecord>&, int32_t) override { return 0; }
  int32_t OnVCardsReceived(const Hux::CStringW&, const std::vector<qvx_xmpp::VCardParam>&) override { return 0; }
  int32_t OnSecondPresenceBatch(const Hux::CStringW&, const std::vector<qvx_xmpp::BuddyPresenceRecord>&) override {
    return 0;
  }
};

class StubQVXXmppIMMgrSink : public qvx_xmpp::IQVXXmppIMMgrSink {
 public:
  int32_t OnIMMessage(const qvx_xmpp::IMMessageParam&) override { return 0; }
  int32_t OnHistoryBatchMarker(const qvx_xmpp::IMMessageParam&) override { return 0; }
  int32_t OnReceiptRequested(const qvx_xmpp::IMMessageParam&) override { return 0; }
  int32_t OnMessageState(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnXmppTextEvent(int32_t, const qvx_xmpp::TextValueRecord&) override { return 0; }
  int32_t Op5() override { return 2; }
  int32_t Op6() override { return 2; }
  int32_t OnMessageUpdated(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                           const Hux::CStringW&) override {
    return 0;
  }
  int32_t OnSessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>&) override { return 0; }
  int32_t OnSessionMarkNewest(const Hux::CStringW&, const std::vector<Hux::CStringW>&) override { return 0; }
  int32_t OnSessionMarkNewestEx(const Hux::CStringW&, const std::vector<Hux::CStringW>&, int32_t) override { return 0; }
};

class StubQVXGroupChatMgrSink : public qvx_xmpp::IQVXGroupChatMgrSink {
 public:
  int32_t OnRoomMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam&) override { return 0; }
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
  int32_t OnRoomList(int32_t, const std::vector<qvx_xmpp::RoomItemParam>&, const Hux::CStringW&) override { return 0; }
  int32_t OnPublicRoomSearchResult(int32_t, int32_t, const std::vector<qvx_xmpp::RoomItemParam>&,
                                   const Hux::CStringW&) override {
    return 0;
  }
  int32_t OnRoomInfo(int32_t, const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnCreateRoomResult(int32_t, const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnAddMembersResult(int32_t, const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnRemoveMembersResult(int32_t, const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnRoomEvent(int32_t, const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnRoomHistoryResult(const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnDeleteRoomResult(const qvx_xmpp::RoomInfoParam&) override { return 0; }
  int32_t OnRoomMessageResult(const Hux::CStringW&, int32_t, const Hux::CStringW&) override { return 0; }
};

}  // namespace hux_test
