#pragma once
// The one record in which a chat message travels between the module and the XMPP client, in both
// directions. Field order, types and initial values are the contract; the layout is ours on both sides.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/time.h"
#include "qvx_xmpp/message_payloads.h"

namespace qvx_xmpp {

// Message types of the record.
constexpr int32_t kMessageTypeUnset = 32;
constexpr int32_t kMessageTypeChat = 1;
constexpr int32_t kMessageTypeError = 2;
constexpr int32_t kMessageTypeRoom = 4;

// Attachment kinds; 16 means not set.
constexpr int32_t kAttachmentText = 1;
constexpr int32_t kAttachmentVideo = 2;
constexpr int32_t kAttachmentPicture = 3;
constexpr int32_t kAttachmentVoice = 4;
constexpr int32_t kAttachmentFile = 5;
constexpr int32_t kAttachmentPictureVariant12 = 12;
constexpr int32_t kAttachmentPictureVariant13 = 13;
constexpr int32_t kAttachmentUnset = 16;

constexpr int32_t kCommandKindNone = -1;
constexpr int32_t kCommandKindNotice = 2;
constexpr int32_t kCommandKindUpdate = 3;
inline constexpr char16_t kImCommandNamespace[] = u"kelu:imcmd";

class HUX_API IMMessageParam {
 public:
  IMMessageParam() = default;
  IMMessageParam(const IMMessageParam&) = default;
  IMMessageParam& operator=(const IMMessageParam&) = default;
  virtual ~IMMessageParam() = default;
  // Every field alike.
  bool operator==(const IMMessageParam&) const = default;

  bool IsRoom() const { return type == kMessageTypeRoom; }
  bool HasAnswer() const { return !answerJid.IsEmpty() && !answer.IsEmpty(); }
  bool HasBatch() const { return !batchItems.empty(); }
  bool IsHistory() const { return historyBatch.code == HistoryBatchParam::kHistory; }

  int32_t type = kMessageTypeUnset;
  Hux::CStringW from;
  Hux::CStringW sessionJid;
  Hux::CStringW to;
  Hux::CStringW body;
  int32_t outgoingMark = 0;
  Hux::CStringW stampText;
  int32_t subType = 0;
  Hux::Time time;
  Hux::CStringW senderEmail;
  Hux::CStringW senderName;
  Hux::CStringW senderScreenName;
  Hux::CStringW senderResource;
  Hux::CStringW receiverEmail;
  int32_t attachmentKind = kAttachmentUnset;
  Hux::CStringW attachmentDuration;
  Hux::CStringW attachmentKey;
  Hux::CStringW attachmentFileId;
  Hux::CStringW attachmentSize;
  Hux::CStringW attachmentName;
  int32_t receiptRequested = 1;
  Hux::CStringW historyIq;
  int32_t reserved544 = 0;
  int32_t flagBit4 = 0;
  int64_t xmppValue = 0;
  int64_t flagWord = 0;
  Hux::CStringW messageId;
  Hux::CStringW serverTimeText;
  Hux::CStringW serverTimeValue;
  Hux::CStringW realTo;
  // The id the account's server archive gave the message (a live message's own stanza-id, an archive result's
  // id); empty when unknown. Never read from or written to the wire payload.
  Hux::CStringW archiveId;
  std::vector<Hux::CStringW> mentionList;
  int32_t reserved720 = 0;
  Hux::CStringW reservedTexts724[5];
  int32_t reservedValues884[3] = {0, 0, 0};
  int32_t commandKind = kCommandKindNone;
  int32_t typeCode = 0;
  Hux::CStringW commandNamespace;
  Hux::CStringW fallbackBody;
  Hux::CStringW reservedTexts968[2];
  Hux::CStringA reserved1032;
  int32_t reserved1064 = 0;
  Hux::CStringW reserved1068;
  std::vector<Hux::CStringW> reservedList1100;
  int32_t reserved1124 = 0;
  Hux::CStringW reserved1128;
  int32_t reserved1160 = 0;
  Hux::CStringW reserved1164;
  std::vector<Hux::CStringW> reservedList1196;
  Hux::CStringW answerJid;
  Hux::CStringW answer;
  GiphyParam giphy;
  std::vector<BatchItem> batchItems;
  std::vector<MessageExtensionItem> extensionItems;
  E2EActionParam e2e;
  InvitationParam invitation;
  SubscriptionNotifyParam subscriptionNotice;
  ServerPushParam serverPush;
  FileNotifyParam fileNotice;
  CodeAndString typedNotice;
  LinkPreviewRecord linkRecord;
  Hux::CStringW linkPreviewUrl;
  EightStringParam updateReference;
  MessageUpdateParam extensionUpdate;
  HistoryBatchParam historyBatch;
  Hux::CStringW noticeText[3];
  StringListPair messageExtra;
};

// Message type codes on the server side.
constexpr int32_t kTypeCodeOrdinary = 0;
constexpr int32_t kTypeCodePayload = 3;
constexpr int32_t kTypeCodeE2EToSelf = 19;
constexpr int32_t kTypeCodeE2EPerson = 35;
constexpr int32_t kTypeCodeE2ERoom = 50;
constexpr int32_t kTypeCodeE2EContent = 66;
constexpr int32_t kTypeCodeNotice = 67;
constexpr int32_t kTypeCodeE2EContent21 = 450;

}  // namespace qvx_xmpp
