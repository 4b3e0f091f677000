#pragma once
// Conversion between a message and its database row, as far as the message itself decides it. The data
// store finds the row's session, makes the message and attaches the stored file.

#include <vector>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_messager {

class CKeluMessage;

// Every mentioned jid followed by ";".
Hux::CStringW JoinMentionList(const std::vector<Hux::CStringW>& mentions);
// The non-empty pieces between ";" in order.
std::vector<Hux::CStringW> SplitMentionList(const Hux::CStringW& text);

// False for a null message.
bool MessageToRow(const CKeluMessage* message, const Hux::CStringW& myJid, MessageRow& row);
// Fills a message made for the row's session. A stored "sending" reads back as failed and the key-wait
// states as received: nothing is in flight after a load.
void FillMessageFromRow(const MessageRow& row, const Hux::CStringW& myJid, CKeluMessage& message);

}  // namespace ns_kelu_messager
