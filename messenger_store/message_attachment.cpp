/*
 * Holds one shared pointer, null until set, that every caller reads; setting it replaces the
 * previous one without deleting it.
 */
#include "messenger_store/message_attachment.h"

namespace ns_kelu_messager {
namespace {
IMessageAttachmentAccess* g_access = nullptr;
}

void SetMessageAttachmentAccess(IMessageAttachmentAccess* access) { g_access = access; }
IMessageAttachmentAccess* GetMessageAttachmentAccess() { return g_access; }

}  // namespace ns_kelu_messager
