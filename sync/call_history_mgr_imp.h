#pragma once
// The user's call history as the user interface and the messenger read and change it.

namespace ns_kelu_messager {

class CallHistoryMgrImp {
 public:
  CallHistoryMgrImp();
  virtual ~CallHistoryMgrImp();
  CallHistoryMgrImp(const CallHistoryMgrImp&) = delete;
  CallHistoryMgrImp& operator=(const CallHistoryMgrImp&) = delete;

  // Binds the call store of the signed-in user's messenger database (after sign-in).
  void LoadLocal();
};

}  // namespace ns_kelu_messager
