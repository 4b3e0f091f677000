// A meeting process's frames: the frame decoder, then every typed message the client parses from one.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "qvx_ipc/conf_messages.h"
#include "qvx_ipc/ipc_channel_thread.h"

namespace {

template <typename... Messages>
void ParseAll(const Hux::HuxMQ_Msg& msg) {
  (Messages().ParseMsg(msg), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is a whole frame: the length word, then the body it announces (or what there is of it).
  if (size < 4) return 0;
  Hux::HuxMQ_Msg msg;
  if (!qvx_ipc::DecodeFrameBody(data + 4, size - 4, &msg)) return 0;
  ParseAll<CQVMBMessage_NotifyConfStart, CQVMBMessage_NotifyConfStop, CQVMBMessage_NotifyInviteFBBuddy,
           CQVMBMessage_NotifyConferenceStatus, CQVMBMessage_NotifyCallCommand, CQVMBMessage_NotifyConfPListChanged,
           CQVMBMessage_NotifyStartSetting, CQVMBMessage_NotifyEndSetting, CQVMBMessage_AddClientLog,
           CQVMBMessage_ConfirmConfLeave, CQVMBMessage_UpdateKeyValueInfo, CQVMBMessage_NotifyStartLogin,
           CQVMBMessage_PromptProxyAuth, CQVMBMessage_NotifyReceivedSelectMe, CQVMBMessage_NotifyStartRecording,
           CQVMBMessage_NotifyUpgradeAccount, CQVMBMessage_NotifyJoinFailForForceUpdate, CQVMBMessage_NotifyClaimHost,
           CQVMBMessage_UpdateLaunchConfParam, CQVMBMessage_UserUploadPicture, CQVMBMessage_UserUpdateName,
           CQVMBMessage_NotifySaveChat, CQVMBMessage_NotifyCustomMessage, CQVMBMessage_MediaAPIResponse,
           CQVMBMessage_NotifySIPCallRelatedMediaInfo, CQVMBMessage_VTLSPrompt, CQVMBMessage_NotifyPTLoginInfo>(msg);
  // What decodes encodes back to the same frame.
  std::vector<uint8_t> again;
  if (qvx_ipc::EncodeFrame(msg, &again) && again.size() == size && !std::equal(again.begin() + 4, again.end(), data + 4))
    __builtin_trap();
  return 0;
}
