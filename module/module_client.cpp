/*
 * Connects the host's message queue to the application object. InitModule creates the client,
 * OnMessage turns a named message into its typed form and passes it to the matching application
 * handler, and QueryInterface hands out other views of the same object. TermModule deletes the
 * client, so pointers obtained through QueryInterface end with it.
 */
#include "module/module_client.h"

#include <cstring>
#include <new>

#include "hux/export.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"

namespace {

constexpr int kResultHandled = 0;
constexpr int kResultNoName = 4;
constexpr int kResultParseFailed = 7;

// A known name without a message cannot be parsed either.
template <typename Message>
bool ParseInto(Message& message, const Hux::HuxMQ_Msg* msg) {
  return msg && message.ParseMsg(*msg);
}

}  // namespace

CQVPTAppModuleClient::CQVPTAppModuleClient() = default;
CQVPTAppModuleClient::~CQVPTAppModuleClient() = default;

void CQVPTAppModuleClient::Op1(uintptr_t, uintptr_t, uintptr_t) {}

const char* CQVPTAppModuleClient::GetModuleId() { return kPTAppModuleId; }

void* CQVPTAppModuleClient::QueryInterface(const char* classId) {
  if (!classId) return nullptr;
  // Base classes can sit at different addresses inside the object, so the cast has to come before
  // the conversion to void*. The caller must cast back to exactly the interface it named.
  if (std::strcmp(classId, kClassIdPTAppAPI) == 0) return static_cast<IQVPTAppAPI*>(this);
  if (std::strcmp(classId, kClassIdAppProvider) == 0) return static_cast<Hux::IQVAppProvider*>(this);
  if (std::strcmp(classId, kClassIdIdleHandler) == 0) return static_cast<Hux::IQVIdleHandler*>(this);
  return nullptr;
}

int CQVPTAppModuleClient::OnMessage(const char* name, uintptr_t, const Hux::HuxMQ_Msg* msg, uintptr_t) {
  if (!name) return kResultNoName;
  if (std::strcmp(name, Hux::kMBNameNotifyAfterInit) == 0) {
    CQVMBMessage_NotifyAfterInit m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    // The qualified call skips virtual dispatch, so an override added to this class would not be
    // reached from here.
    CQVPTAppVaz::OnAfterInit();
  } else if (std::strcmp(name, Hux::kMBNameNotifyBeforeTerm) == 0) {
    CQVMBMessage_NotifyBeforeTerm m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    CQVPTApp::OnBeforeTerm();
  } else if (std::strcmp(name, Hux::kMBNameAppActive) == 0) {
    CQVMBMessage_NotifyAppActive m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    CQVPTApp::OnAppActive();
  } else if (std::strcmp(name, Hux::kMBNameAppInActive) == 0) {
    CQVMBMessage_NotifyAppInActive m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    CQVPTApp::OnAppInactive();
  } else if (std::strcmp(name, Hux::kMBNameNetworkState) == 0) {
    CQVMBMessage_NotifyNetworkStateChanged m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    CQVPTApp::OnNetworkStateChanged(m.Get_State(), m.Get_Flag());
  } else if (std::strcmp(name, Hux::kMBNameAppEvent) == 0) {
    CQVMBMessage_NotifyAppEvent m;
    if (!ParseInto(m, msg)) return kResultParseFailed;
    CQVPTApp::OnAppEvent(m.Get_EventID(), m.Get_Param());
  }
  // Unknown names end here too: 0 does not prove that a handler ran.
  return kResultHandled;
}

extern "C" HUX_API Hux::IHuxMessageQueueClient* InitModule() {
  // A failed allocation gives the host null rather than an exception.
  return new (std::nothrow) CQVPTAppModuleClient();
}

extern "C" HUX_API int TermModule(Hux::IHuxMessageQueueClient* client) {
  if (!client) return -1;
  delete client;
  return 0;
}
