#pragma once
// The records the GIF operations of the messenger exchange with the user interface.

#include <cstdint>
#include <vector>

#include "chat_transport/giphy_info.h"
#include "hux/cstring.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

// A search: the text, the GIF service text and a number the web-service module interprets.
struct GiphySearchRecord {
  Hux::CStringW searchText;
  Hux::CStringW serviceText;
  int64_t number = 0;
};

// A picture wanted by the user interface; refused without GIF id or URL.
struct GiphyPictureRequest {
  Hux::CStringW gifId;
  Hux::CStringW ownText;  // the caller's own text, handed back with the picture
  Hux::CStringW unused;
  Hux::CStringW url;
  int32_t large = 0;
};

// A search or look-up reply; the list is empty for a failing result code.
struct GiphyReplyRecord {
  int32_t resultCode = 0;
  Hux::CStringW requestId;
  Hux::CStringW searchText;
  Hux::CStringW serviceText;
  std::vector<GiphyInfo> infos;
};

// A finished picture download, once for the request that started it and once for each that joined it.
struct GiphyPictureRecord {
  int32_t result = 0;
  Hux::CStringW requestId;
  Hux::CStringW localPath;
  Hux::CStringW url;
  Hux::CStringW ownText;
  Hux::CStringW gifId;
};

// A GIF message to send. As built: the fields of the send record that a GIF send reads.
struct GiphySendRecord {
  Hux::CStringW sessionId;
  Hux::CStringW body;
  std::vector<qvx_xmpp::BatchItem> items;
  Hux::CStringW gifId;
};

// What a GIF send made: the owner session, the local id (of the last batch item when there are items)
// and the message id of the GIF message.
struct GiphySendResult {
  Hux::CStringW sessionId;
  Hux::CStringW localId;
  Hux::CStringW messageId;
};

}  // namespace ns_kelu_messager
