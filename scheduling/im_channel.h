#pragma once
// The notification channel that carries invitations and their answers as chat messages of the messenger.

#include "scheduling/notification_channel.h"

class CKeluIMChannel : public IKeluNotificationChannel {
 public:
  // Record text plus readable line, in bytes.
  static constexpr int kMaxPayloadBytes = 195;
  static constexpr int kFitTries = 4;

  using IKeluNotificationChannel::IKeluNotificationChannel;

  void SetServerUrl(const Hux::CStringW&) override {}
  void Start() override {}
  void Stop() override {}
  void Logout() override {}
  int IsAvailable() override;
  void Refresh() override {}
  int SendInvitation(const InvitationRecord& record, int& outFlag, const Hux::CStringW& inviterName,
                     Hux::CStringW& outRequestId) override;
  int SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) override;
  int Relogin() override { return 1; }
  int SendAnswerType2(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) override;
  int SetLoginToken(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int IsLoginDone() override { return 0; }
  void SetRoomValues(int64_t, int64_t, int64_t) override {}

  // 1 with both texts when they fit in kMaxPayloadBytes, the name halved after each try that did not.
  int BuildInvitationText(const InvitationRecord& record, const Hux::CStringW& displayName, Hux::CStringA& outRecord,
                          Hux::CStringA& outLine);
  static void BuildReadableText(const InvitationRecord& record, const Hux::CStringW& displayName,
                                Hux::CStringW& outLine);
  Hux::CStringW GetSenderIdentity(const Hux::CStringW& peerJid);

 private:
  int SendAnswer(int kind, int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text);
};

// A text of 32 characters or more becomes its first 32 and "...".
Hux::CStringW TruncateDisplayText(const Hux::CStringW& text);
// The callee an invitation goes to: the alternative callee when set.
const Hux::CStringW& InvitationCallee(const InvitationRecord& record);
