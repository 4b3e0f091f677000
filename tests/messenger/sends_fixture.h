/*
 * Turns the calls a messenger makes on its listeners into lines of text, so that a test can
 * compare a whole list at once. The notification manager and the UI keep separate lists, which
 * shows who was told how a stanza ended and in what order within each list. A test signs in, puts
 * messages or a room in the store, sends something, reads the stanza's id from the last sent
 * record, and then plays the server's answer or the loss for that id. Signing in comes first,
 * because the storing helpers go through the signed-in messenger and its store.
 */
#pragma once
// The messenger signed in with a notification manager that records what it hears and a UI listener that
// also records message updates, invitation changes and group member reports; a peer and a group are known.

#include <string>
#include <vector>

#include "messenger/nos_channel_listener.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {

class RecordingNotifier : public INOSChannelListener {
 public:
  void OnInvitationMessage(const Hux::CStringW& s, const Hux::CStringW&, const Hux::CStringW&,
                           const Hux::CStringA& r) override {
    calls.push_back("invite " + U8(s) + " " + r.str());
  }
  void OnType2Message(const Hux::CStringW& s, const Hux::CStringW&, const Hux::CStringW&,
                      const Hux::CStringA&) override {
    calls.push_back("answer2 " + U8(s));
  }
  void OnType3Message(const Hux::CStringW& s, const Hux::CStringW&, const Hux::CStringW&,
                      const Hux::CStringA&) override {
    calls.push_back("answer3 " + U8(s));
  }
  // Leaves no line, and neither does OnChannelReady, so an empty list does not prove that these
  // two were not called.
  void OnChannelEvent(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&) override {
  }
  void OnSendResult(int code, const Hux::CStringW& s, const Hux::CStringW& id) override {
    calls.push_back("result " + std::to_string(code) + " " + U8(s) + " " + U8(id));
  }
  void OnChannelReady(int, int) override {}
  int NextSequence() override { return 1; }
  std::vector<std::string> calls;
};

// Its lines go into the list inherited from RecordingUI, so they stand in one order with the
// base's own lines, such as the "sent" ones.
class SendsUI : public RecordingUI {
 public:
  void OnMessageUpdate(const MessageUpdateNotice& n, int32_t ok) override {
    calls.push_back("update " + U8(n.sessionId) + " " + U8(n.messageId) + " " + std::to_string(ok) + " by " +
                    U8(n.myJid) + " t" + std::to_string(n.serverTime));
  }
  void OnMessageExtensionUpdate(const ExtensionUpdateNotice& n, int32_t ok) override {
    calls.push_back("extension " + U8(n.sessionId) + " " + U8(n.messageId) + " " + std::to_string(ok) + " t" +
                    std::to_string(n.serverTime));
  }
  void OnXmppEvent92(const Hux::CStringW& value, int32_t flag) override {
    calls.push_back("clientflag " + U8(value) + " " + std::to_string(flag));
  }
  void OnChatSessionEvent(const Hux::CStringW& account, const Hux::CStringW& from, const Hux::CStringW& to) override {
    calls.push_back("jidchanged " + U8(account) + " " + U8(from) + " " + U8(to));
  }
  void OnMessageTextEvent(const Hux::CStringW& id, int32_t ok) override {
    calls.push_back("signal " + U8(id) + " " + std::to_string(ok));
  }
  void OnMeetingInvitationChanged(const InvitationChangeNotice& n) override {
    calls.push_back("invitation " + std::to_string(n.meetingNumber) + " " + std::to_string(n.code) + " " +
                    U8(n.messageId));
  }
  void OnGroupMembersChanged(int32_t kind, const Hux::CStringW&, const Hux::CStringW& group,
                             const MemberPairList& members, const Hux::Time&, const MemberPairList&) override {
    std::string line = "members " + std::to_string(kind) + " " + U8(group);
    for (const auto& [jid, name] : members) line += " " + U8(jid) + "=" + U8(name);
    calls.push_back(line);
  }
};

class SendsTest : public MessengerTest {
 protected:
  static constexpr char16_t kOther[] = u"other@kelu.example";

  // Does not connect, so a test can also check what is refused while offline.
  void SignInAll() {
    messenger_->Init(&host_, 1, &notifier_, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    Data().AddOrUpdateBuddy(kOther, {}, {}, u"Oli", {}, 0, 0, {}, {}, 0, 1);
  }
  void SignInAndConnect() {
    SignInAll();
    Connect();
    // Drops what sign-in and connecting reported, so expected lists start at the test's own steps.
    // The notifier's list is not cleared.
    ui_.calls.clear();
  }
  // A message stored in the session with the server time text (empty: never acknowledged).
  CKeluMessage* Stored(const Hux::CStringW& session, const Hux::CStringW& sender, const Hux::CStringW& id,
                       const Hux::CStringW& timeText = u"1700000000000", int kind = 0) {
    CKeluMessage* m = NewMessage(session, sender, id);
    // Outside the room the session id is emptied, so the messenger has to file the message itself;
    // the lookup at the end uses the session that was asked for.
    if (session != kRoom) m->SetSessionId({});
    m->SetServerTimeText(timeText);
    m->SetContentType(kind);
    if (sender == kMe) {
      m->SetState(kMessageStateSent);
      m->SetReceiverJid(session);
    }
    // Hands back the store's object, not m, and null if the message was not filed under that
    // session and id.
    EXPECT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1);
    return Data().FindMessage(session, id);
  }
  // The room with the user in the given role: "owner", "admin" or "member".
  void MakeRoom(const std::string& myRole) {
    // Roles are added and no call here removes an admin, so roles tried one after another have to
    // rise: member, admin, owner.
    CKeluGroup* group =
        Data().CreateGroup(kRoom, myRole == "owner" ? Hux::CStringW(kMe) : Hux::CStringW(kPeer), u"Team", 0, 0, {});
    ASSERT_NE(group, nullptr);
    group->SetOwner(myRole == "owner" ? Hux::CStringW(kMe) : Hux::CStringW(kPeer));
    group->SetMembers({kMe, kPeer, kOther});
    if (myRole == "admin") group->AddAdmin(kMe);
    if (myRole != "owner") group->AddAdmin(kOther);
  }
  // Null when nothing was sent. Copy what is needed before the next send, since "last" then means
  // another stanza.
  const hux_test::FakeXmppClient::Sent* LastSent() const {
    return client_->sent().empty() ? nullptr : &client_->sent().back();
  }
  // An empty error means the server took the stanza, any other text a bounce. The times end in 500
  // where Stored uses 000 by default, so a report shows whose time it carries.
  void Ack(const Hux::CStringW& id, const Hux::CStringW& error = {}) {
    messenger_->GetXmppWrapper()->OnMessageUpdated(id, u"1700000000500", u"1700000000500", error);
  }
  void Lose(const Hux::CStringW& session, const Hux::CStringW& id) { messenger_->OnMessageUpdateText(session, id); }

  RecordingNotifier notifier_;
  SendsUI ui_;
};

}  // namespace messenger_test
