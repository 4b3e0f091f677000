/*
 * Pairs new with delete for extension lists; freeing a null one does nothing.
 */
#include "messenger_store/message_extension.h"

namespace ns_kelu_messager {

IMessageExtension* NewMessageExtension() { return new CMessageExtension(); }
void FreeMessageExtension(IMessageExtension* extension) { delete extension; }

}  // namespace ns_kelu_messager
