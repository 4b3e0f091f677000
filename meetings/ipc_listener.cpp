#include "meetings/ipc_listener.h"

CQVXPTIPCListener::CQVXPTIPCListener() = default;
CQVXPTIPCListener::~CQVXPTIPCListener() = default;

// No channel yet: a send before the peer connects answers 0.
int CQVXPTIPCListener::SendKeyValue(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
