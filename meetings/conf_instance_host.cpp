/*
 * Keeps one process-wide host pointer, null until installed, without any locking.
 */
#include "meetings/conf_instance_host.h"

namespace {
IConfInstanceHost* g_host = nullptr;
}

void SetConfInstanceHost(IConfInstanceHost* host) { g_host = host; }
IConfInstanceHost* GetConfInstanceHost() { return g_host; }
