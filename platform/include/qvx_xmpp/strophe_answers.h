#pragma once
// Readers of chat-server answers the XMPP client over libstrophe takes apart, open to the fuzz targets.
// Each reads one stanza given as XML text; false for a stanza it does not accept, leaving the outs empty.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/session_records.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace qvx_xmpp {

// A private-storage answer (jabber:iq:private) holding the element of `ns`: its items' texts in order. A
// list keeps each non-empty text once; the stored value (`list` false) keeps every text as it stands.
HUX_API bool ReadStoredListAnswer(const std::string& stanza, const std::string& ns, bool list,
                                  std::vector<Hux::CStringW>* items);

// A private-storage answer (jabber:iq:private) read for the element `element` of namespace `ns`: its attribute
// values and one value map per child. A query without that element is the empty group (nothing stored).
HUX_API bool ReadPrivateStoreAnswer(const std::string& stanza, const std::string& element, const std::string& ns,
                                    PrivateStoreFetchedGroup* group);

// The read positions in a private-storage answer: session bare jid -> milliseconds, the greatest of each jid; items
// without a bare jid or a positive decimal time are skipped.
HUX_API bool ReadReadPositionsAnswer(const std::string& stanza, std::map<std::string, int64_t>* positions);

// The account's end-to-end policy in a private-storage answer: the element's text, trimmed (empty when stored
// empty); false without the element or for a text over 1024 bytes.
HUX_API bool ReadE2EPolicyAnswer(const std::string& stanza, std::string* text);

// A room's information (disco#info): the conference identity's name (empty when it has none) and the option word
// the room description carries ("kelu-options:<decimal>"; `hasOptions` false when it carries none).
HUX_API bool ReadRoomInfoAnswer(const std::string& stanza, std::string* name, int64_t* options, bool* hasOptions);

// One result of a room's archive (XEP-0313 addressed to the room, the room's bare jid): a room message with a text
// or one of the module's payloads, from an occupant of that room. `message` is the archived message as XML.
struct RoomArchiveItem {
  std::string queryId;
  std::string archiveId;
  std::string messageId;  // the sender's id, else the archive's
  std::string nick;
  std::string realJid;   // the sender's bare jid where the room shows it, else empty
  std::string sender;    // who wrote it: the real jid, else the occupant (the room's jid with the nick)
  int64_t stampMs = -1;  // the archive's time stamp, -1 when it has none
  std::string message;
};
HUX_API bool ReadRoomArchiveResult(const std::string& stanza, const std::string& roomJid, RoomArchiveItem* item);

// An error answer of a room we enter again at a login (its features, or the join's presence) that means the room is
// gone for us: no longer on the server (item-not-found, gone), or, for the join, no longer ours to enter
// (registration-required: no longer a member; forbidden: banned). Other errors may pass.
HUX_API bool IsRoomGoneAnswer(const std::string& stanza, bool join);

// A vCard answer (vcard-temp) for `jid`, read as the client reads it.
HUX_API bool ReadVCardAnswer(const std::string& stanza, const std::string& jid, VCardParam* card);

// One result of the account's message archive (urn:xmpp:mam), read apart as the client reads it.
enum class ArchiveResultKind {
  kNotResult,  // no archive result: another reader's stanza
  kSkipped,    // another archive's, a room's, an error, bodiless, without id or sender, or to oneself
  kRefused,    // the message failed the stanza checks (`error`)
  kMessage,    // a chat message of the conversation with `peer`
};
struct ArchiveResultRead {
  std::string queryId;    // the query it answers
  std::string archiveId;  // its id in the archive
  std::string peer;       // the conversation's bare jid
  IMMessageParam record;  // the message, its time still to be given
  int64_t stampMs = 0;    // the archive's stamp, when `hasStamp`
  bool hasStamp = false;
  StanzaError error = StanzaError::kNone;
};
// A message stanza as the chat stream reads it: bounded as the stream's bytes are, parsed by the stream's parser
// and decoded from that parser's elements. kNotXml when the stream would not take it.
HUX_API StanzaError ReadMessageStanza(const std::string& stanza, IMMessageParam* record,
                                      StanzaPath path = StanzaPath::kLive);

HUX_API bool ReadArchiveResultAnswer(const std::string& stanza, const std::string& ownBareJid,
                                     ArchiveResultRead* read, ArchiveResultKind* kind);

}  // namespace qvx_xmpp
