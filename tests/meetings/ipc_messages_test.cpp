/*
 * Checks the wire form of the meeting IPC messages without any channel or process. One test
 * flattens a default-constructed message of each listed class and compares the number and archive
 * name it carries with a fixed table, so a renumbered or renamed message shows up here. The other
 * two pass flattened messages straight to ParseMsg and cover fields that may be absent from the
 * payload. In both, a missing field must leave the receiver's current value alone and must not
 * make the parse fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvx_ipc/conf_messages.h"

namespace {

// Reads the number and name from the flattened message, not from the class constants, so the table
// checks what would really be sent. kArchiveName appears only in the failure text.
template <typename M>
std::pair<uint32_t, std::string> NumberAndName() {
  M m;
  auto flat = m.Flatten();
  // EXPECT is needed because ASSERT returns void and cannot be used in a function that returns a
  // value. After a failure the pair falls back to 0 and an empty string, which matches no row.
  EXPECT_TRUE(flat) << M::kArchiveName;
  return {flat ? flat->number : 0, flat ? flat->archive_name.str() : std::string()};
}

TEST(IpcMessagesTest, NumbersAndNamesOfTheCatalogue) {
  using P = std::pair<uint32_t, std::string>;
  // Each row holds the pair obtained first and the wanted pair second. Gaps in the numbers, such
  // as 10012 and 10013, simply have no row here.
  std::vector<std::pair<P, P>> cases = {
      {NumberAndName<CQVMBMessage_IGotIt>(), {10007, "IGotIt"}},
      {NumberAndName<CQVMBMessage_NotifyConfStart>(), {10008, "NotifyConfStart"}},
      {NumberAndName<CQVMBMessage_NotifyConfStop>(), {10009, "NotifyConfStop"}},
      {NumberAndName<CQVMBMessage_NotifyInviteFBBuddy>(), {10010, "NotifyInviteFBBuddy"}},
      {NumberAndName<CQVMBMessage_NotifyConferenceStatus>(), {10011, "NotifyConferenceStatus"}},
      {NumberAndName<CQVMBMessage_NotifyCallCommand>(), {10014, "NotifyCallCommand"}},
      {NumberAndName<CQVMBMessage_NotifyConfPListChanged>(), {10016, "NotifyConfPListChanged"}},
      {NumberAndName<CQVMBMessage_NotifyStartSetting>(), {10017, "NotifyStartSetting"}},
      {NumberAndName<CQVMBMessage_NotifyEndSetting>(), {10018, "NotifyEndSetting"}},
      {NumberAndName<CQVMBMessage_NotifyConfSelected>(), {10020, "NotifyConfSelected"}},
      {NumberAndName<CQVMBMessage_NotifyActivateConf>(), {10021, "NotifyActivateConf"}},
      {NumberAndName<CQVMBMessage_NotifyLeaveConf>(), {10022, "NotifyLeaveConf"}},
      {NumberAndName<CQVMBMessage_AddClientLog>(), {10024, "AddClientLog"}},
      {NumberAndName<CQVMBMessage_NotifyInvitationSent>(), {10025, "NotifyInvitationSent"}},
      {NumberAndName<CQVMBMessage_ConfirmConfLeave>(), {10026, "ConfirmConfLeave"}},
      {NumberAndName<CQVMBMessage_UpdateKeyValueInfo>(), {10027, "UpdateKeyValueInfo"}},
      {NumberAndName<CQVMBMessage_NotifyPTLoginInfo>(), {10028, "NotifyPTLoginInfo"}},
      {NumberAndName<CQVMBMessage_NotifyDeviceReady>(), {10029, "NotifyDeviceReady"}},
      {NumberAndName<CQVMBMessage_NotifyStartLogin>(), {10030, "NotifyStartLogin"}},
      {NumberAndName<CQVMBMessage_PromptProxyAuth>(), {10031, "PromptProxyAuth"}},
      {NumberAndName<CQVMBMessage_NotifyUserInputProxyAuth>(), {10032, "NotifyUserInputProxyAuth"}},
      {NumberAndName<CQVMBMessage_NotifyReceivedSelectMe>(), {10033, "NotifyReceivedSelectMe"}},
      {NumberAndName<CQVMBMessage_NotifyStartRecording>(), {10034, "NotifyStartRecording"}},
      {NumberAndName<CQVMBMessage_NotifyUpgradeAccount>(), {10035, "NotifyUpgradeAccount"}},
      {NumberAndName<CQVMBMessage_NotifyJoinFailForForceUpdate>(), {10036, "NotifyJoinFailForForceUpdate"}},
      {NumberAndName<CQVMBMessage_NotifyClaimHost>(), {10037, "NotifyClaimHost"}},
      {NumberAndName<CQVMBMessage_UpdateLaunchConfParam>(), {10038, "UpdateLaunchConfParam"}},
      {NumberAndName<CQVMBMessage_StartCallOutInfo>(), {10039, "StartCallOutInfo"}},
      {NumberAndName<CQVMBMessage_InviteWinStatus>(), {10040, "InviteWinStatus"}},
      {NumberAndName<CQVMBMessage_UserUploadPicture>(), {10050, "UserUploadPicture"}},
      {NumberAndName<CQVMBMessage_UserUpdateName>(), {10051, "UserUpdateName"}},
      {NumberAndName<CQVMBMessage_NotifySaveChat>(), {10054, "NotifySaveChat"}},
      {NumberAndName<CQVMBMessage_NotifyCustomMessage>(), {10055, "NotifyCustomMessage"}},
      {NumberAndName<CQVMBMessage_NotifyMeetingImageDownloaded>(), {10056, "NotifyMeetingImageDownloaded"}},
      {NumberAndName<CQVMBMessage_MediaAPIResponse>(), {10058, "MediaAPIResponse"}},
      {NumberAndName<CQVMBMessage_MediaAPIRequest>(), {10060, "MediaAPIRequest"}},
      {NumberAndName<CQVMBMessage_NotifyNetworkSwitch>(), {10061, "NotifyNetworkSwitch"}},
      {NumberAndName<CQVMBMessage_NotifySIPCallRelatedMediaInfo>(), {10080, "NotifySIPCallRelatedMediaInfo"}},
      {NumberAndName<CQVMBMessage_VTLSPrompt>(), {30001, "VTLSPrompt"}},
      {NumberAndName<CQVMBMessage_VTLSConfirm>(), {30002, "VTLSConfirm"}},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row by its wanted
  // name.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want) << want.second;
}

TEST(IpcMessagesTest, LoginInfoCarriesTheCredentialOnlyWhenSet) {
  CQVMBMessage_NotifyPTLoginInfo info;
  info.Set_UpdateType(4);
  info.Set_UserOption(-7);
  // 2 to the power 40 does not fit in 32 bits, so a field narrowed on the way would come back as
  // 0.
  info.Set_UserOption2(1LL << 40);
  info.Set_HasKeluIM(1);
  auto without = info.Flatten();
  ASSERT_TRUE(without);

  // The receiver starts with a marker in the credential. If the parse wrote an empty string for
  // the absent field, the marker would be lost and the last check of this block would fail.
  CQVMBMessage_NotifyPTLoginInfo received;
  received.Set_ClientCred(u"kept default");
  ASSERT_TRUE(received.ParseMsg(*without));
  EXPECT_EQ(received.Get_UpdateType(), 4u);
  EXPECT_EQ(received.Get_UserOption(), -7);
  EXPECT_EQ(received.Get_UserOption2(), 1LL << 40);
  EXPECT_EQ(received.Get_HasKeluIM(), 1);
  EXPECT_EQ(received.Get_ClientCred(), Hux::CStringW(u"kept default"));

  // The same sender is flattened again with one more field, so the growth in payload size can only
  // come from the credential. The same receiver is reused too, which shows that a credential that
  // is present replaces the marker.
  info.Set_ClientCred(u"cred");
  auto with = info.Flatten();
  ASSERT_TRUE(with);
  EXPECT_GT(with->payload.size(), without->payload.size());
  ASSERT_TRUE(received.ParseMsg(*with));
  EXPECT_EQ(received.Get_ClientCred(), Hux::CStringW(u"cred"));
}

// One class serves both directions of 10017: the process's form has no Tab, which keeps its default.
TEST(IpcMessagesTest, StartSettingFromTheProcessHasNoTab) {
  CQVMBMessage_NotifyEndSetting shape;  // a message with Param only, renamed to 10017's archive
  shape.Set_Param(3);
  auto msg = shape.Flatten();
  ASSERT_TRUE(msg);
  // Only the number and the archive name change. The payload still holds Param alone, which is how
  // a 10017 without Tab is made, since the class for 10017 has a Tab of its own.
  msg->number = 10017;
  msg->archive_name = CQVMBMessage_NotifyStartSetting::kArchiveName;
  CQVMBMessage_NotifyStartSetting start;
  ASSERT_TRUE(start.ParseMsg(*msg));
  EXPECT_EQ(start.Get_Param(), 3u);
  EXPECT_EQ(start.Get_Tab(), 0u);
}

}  // namespace
