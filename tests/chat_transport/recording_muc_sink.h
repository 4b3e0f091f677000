/*
 * Turns the callbacks of the group-chat manager into text that a test can compare. Apart from
 * GetMyDisplayName and SendSessionRecord, each override formats its arguments with the private
 * helpers and appends one line to reports through Add. Session records take another path and are
 * kept as structured values in sent. Neither vector is cleared here, so each holds its calls in
 * the order they came, but the order between the two is not recorded.
 */
#pragma once
// The messenger core's side of the group-chat manager: every report as one line of text.

#include <string>
#include <vector>

#include "chat_transport/muc_sink.h"
#include "hux/string_convert.h"

namespace chat_transport_test {

class RecordingMucSink : public ns_kelu_messager::IMUCSink {
 public:
  // The text and the item vector are copied, so a test can still read them once the arguments of
  // the call are gone.
  struct Sent {
    std::u16string text;
    std::vector<qvx_xmpp::BatchItem> items;
  };
  std::vector<std::string> reports;
  std::vector<Sent> sent;
  // Set to false to make GetMyDisplayName answer 0; the jid is filled in either way.
  bool haveMe = true;

  void RefreshGroupSession(const Hux::CStringW& room) override { Add("refresh " + S(room)); }
  int32_t GetMyDisplayName(qvx_xmpp::RoomMemberParam* me) override {
    me->jid = u"me@chat.test";
    return haveMe ? 1 : 0;
  }
  // Code 0, actor a, room r, flag 1 and jids b and c give "created 0 a r flag=1 [b,c]". The room
  // info and the time are left out of the line.
  void OnGroupCreated(const qvx_xmpp::RoomInfoParam&, int32_t code, const Hux::CStringW& actor,
                      const Hux::CStringW& room, const Hux::Time&, int32_t flag,
                      const std::vector<Hux::CStringW>& jids) override {
    Add("created " + N(code) + " " + S(actor) + " " + S(room) + " flag=" + N(flag) + " " + L(jids));
  }
  void OnGroupDeleteResult(int32_t code, const Hux::CStringW&, const Hux::CStringW& room, const Hux::Time&) override {
    Add("deleted " + N(code) + " " + S(room));
  }
  void OnGroupRenamed(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room, const Hux::CStringW& name,
                      const Hux::Time&) override {
    Add("renamed " + N(code) + " " + S(actor) + " " + S(room) + " " + S(name));
  }
  void OnGroupOptionsChanged(int32_t code, const Hux::CStringW&, const Hux::CStringW& room, uint32_t low, uint32_t high,
                             const Hux::Time&) override {
    Add("options " + N(code) + " " + S(room) + " " + N(low) + "/" + N(high));
  }
  // Both lists are printed even when empty: code 0, room r, member a and an empty notAdded give
  // "members+ 0 r [a] not []". The plus sign keeps these lines apart from those of
  // OnGroupMembersEvent.
  void OnGroupMembersChanged(int32_t code, const Hux::CStringW&, const Hux::CStringW& room,
                             const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time&,
                             const std::vector<qvx_xmpp::RoomMemberParam>& notAdded) override {
    Add("members+ " + N(code) + " " + S(room) + " " + M(members) + " not " + M(notAdded));
  }
  void OnGroupMemberEvent(int32_t code, const Hux::CStringW& actor, const Hux::CStringW& room,
                          const Hux::CStringW& member, const Hux::Time&) override {
    Add("member " + N(code) + " " + S(actor) + " " + S(room) + " " + S(member));
  }
  void OnGroupMembersEvent(int32_t code, const Hux::CStringW&, const Hux::CStringW& room,
                           const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time&) override {
    Add("members " + N(code) + " " + S(room) + " " + M(members));
  }
  void OnGroupGone(const Hux::CStringW& room, const Hux::CStringW& name, const Hux::Time&) override {
    Add("gone " + S(room) + " " + S(name));
  }
  void OnGroupLeaveResult(int32_t code, const Hux::CStringW&, const Hux::CStringW& room, const Hux::CStringW& name,
                          const Hux::Time&) override {
    Add("left " + N(code) + " " + S(room) + " " + S(name));
  }
  void OnGroupAdminsAdded(int32_t code, const Hux::CStringW&, const Hux::CStringW& room,
                          const std::vector<Hux::CStringW>& jids, const Hux::Time&) override {
    Add("admins " + N(code) + " " + S(room) + " " + L(jids));
  }
  void OnGroupHistoryCarriedOver(const Hux::CStringW& room) override { Add("carried " + S(room)); }
  void OnGroupListChanged() override { Add("list"); }
  void OnRoomMessageStateChanged(const Hux::CStringW& room, const Hux::CStringW& id) override {
    Add("msgstate " + S(room) + " " + S(id));
  }
  // Here the room comes before the code, the reverse of the other lines that carry a code, so
  // expected text must read "join r 0".
  void OnPublicRoomsResult(const Hux::CStringW& room, int32_t code) override { Add("join " + S(room) + " " + N(code)); }
  int32_t SendSessionRecord(const Hux::CStringW&, const Hux::CStringW& text,
                            const std::vector<qvx_xmpp::BatchItem>& items) override {
    sent.push_back({std::u16string(text.view()), items});
    return 0;
  }
  void SyncClearedHistory(ns_kelu_messager::CKeluChatSession*) override { Add("cleared"); }

 private:
  static std::string S(const Hux::CStringW& t) { return Hux::Utf16ToUtf8(t.view()); }
  // The 64-bit parameter holds int32_t and uint32_t values alike without changing them: an option
  // word of 4294967295 prints as that, not as -1.
  static std::string N(int64_t v) { return std::to_string(v); }
  // A length above 1 means that something already follows the bracket, so the comma goes in from
  // the second jid on: a and b grow from "[" to "[a" to "[a,b]". No jids give "[]".
  static std::string L(const std::vector<Hux::CStringW>& jids) {
    std::string out = "[";
    for (const auto& j : jids) out += (out.size() > 1 ? "," : "") + S(j);
    return out + "]";
  }
  // Only the jid of a member reaches the line; a difference in another field does not show in
  // reports.
  static std::string M(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
    std::vector<Hux::CStringW> jids;
    for (const auto& m : members) jids.push_back(m.jid);
    return L(jids);
  }
  void Add(std::string line) { reports.push_back(std::move(line)); }
};

}  // namespace chat_transport_test
