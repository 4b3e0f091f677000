/*
 * Sets up the world the room tests share and the round trip they repeat. A test calls the manager,
 * reads the id of the request that reached the fake client through LastId, and hands the manager
 * an answer carrying that id. The outcome is then read in two places: the stored group, through
 * Group and Members, and the calls recorded by the sink, through Reports. Store, session and
 * manager are joined in the constructor, so a test body starts with a manager that can send.
 */
#pragma once
// A group-chat manager over a real data store on a test database and a session logged in through a
// fake client; the messenger core is a recording sink.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/muc_mgr.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "mm_xmpp_session_fixture.h"
#include "recording_muc_sink.h"
#include "tests/messenger_store/store_fakes.h"

namespace chat_transport_test {

inline constexpr char16_t kMe[] = u"me@chat.test";
inline constexpr char16_t kRoom[] = u"room1@conference.chat.test";

inline qvx_xmpp::RoomMemberParam Member(const char16_t* jid, int32_t role = qvx_xmpp::RoomMemberParam::kRoleDefault) {
  qvx_xmpp::RoomMemberParam m;
  m.jid = jid;
  m.role = role;
  return m;
}

inline qvx_xmpp::RoomInfoParam Info(const Hux::CStringW& requestId, const Hux::CStringW& room,
                                    const Hux::CStringW& version, const Hux::CStringW& range = {}) {
  qvx_xmpp::RoomInfoParam info;
  info.requestId = requestId;
  info.room.roomJid = room;
  info.room.version = version;
  info.room.versionRange = range;
  return info;
}

class MucTest : public ::testing::Test {
 protected:
  // The sinks are set before Login, so whatever the login reports already has a receiver. client_
  // is taken from the factory right after the session is built, while the session's client is the
  // last one made.
  MucTest() : random_({0}) {
    store_.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
    session_ = std::make_unique<ns_kelu_messager::CKeluMMXmppWrapper>();
    client_ = factory_.last();
    session_->SetSinks(&xmpp_, &mgr_);
    session_->Login();
    session_->OnTimer();
    mgr_.Init(&sink_, session_.get(), &store_);
    mgr_.SetAccount(kMe);
  }

  ns_kelu_messager::CKeluGroup* Group(const Hux::CStringW& jid = kRoom) { return store_.FindGroup(jid); }
  ns_kelu_messager::CKeluGroup* AddGroup(const Hux::CStringW& jid, const Hux::CStringW& version,
                                         std::vector<Hux::CStringW> members = {}) {
    ns_kelu_messager::CKeluGroup* group = store_.AddOrUpdateGroup(jid, u"owner@chat.test", u"Room", version, 0, 0);
    if (!members.empty()) store_.SetGroupMembers(jid, members, nullptr);
    return group;
  }
  // The ASSERT lines need a void function, and a failure in one ends this helper but not the test
  // that called it.
  void AddMessage(const Hux::CStringW& session, const Hux::CStringW& sender, const Hux::CStringW& body,
                  int64_t seconds) {
    ns_kelu_messager::CKeluMessage* message = store_.NewMessageForSession(session, nullptr, nullptr);
    ASSERT_NE(message, nullptr);
    message->SetContentType(0);
    message->SetSenderName(sender);
    message->SetSenderJid(sender + u"@chat.test");
    message->SetBodyText(body);
    message->SetTime(Hux::Time::FromTimeT(seconds));
    ASSERT_EQ(store_.AddNewMessage(message, nullptr, 1), 1);
  }
  // The request id of the last call of `op`, empty when there was none.
  Hux::CStringW LastId(const std::string& op) {
    auto calls = client_->CallsOf(op);
    return calls.empty() ? Hux::CStringW() : calls.back().requestId;
  }
  // An unknown room gives an empty list, just like a room without members; use Group to tell the
  // two apart.
  std::vector<std::string> Members(const Hux::CStringW& jid = kRoom) {
    std::vector<std::string> out;
    if (auto* g = Group(jid))
      for (const auto& m : g->GetMemberList()) out.push_back(U8(m));
    return out;
  }
  // Reading empties the list, so a check covers just what was reported since the previous call.
  std::vector<std::string> Reports() { return std::exchange(sink_.reports, {}); }

  // Members are destroyed from the bottom up: the session goes before the sinks it was given, and
  // the manager before the store and sink it uses.
  store_test::StoreEnv env_;
  hux_test::ScopedRandom random_;
  hux_test::FakeXmppClientFactory factory_;
  ns_kelu_messager::CKeluMessengerData store_;
  SessionSink xmpp_;
  RecordingMucSink sink_;
  ns_kelu_messager::CMUCMgr mgr_;
  std::unique_ptr<ns_kelu_messager::CKeluMMXmppWrapper> session_;
  hux_test::FakeXmppClient* client_ = nullptr;
};

}  // namespace chat_transport_test
