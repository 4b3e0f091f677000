#pragma once
// One chat message in memory. The data store creates and deletes messages and keeps them in its message
// cache; everyone else holds plain pointers until the store drops the message (message or session
// deleted, sign-out). The attached file belongs to the store's file cache and is never deleted here.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/message_extension.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

class IFileTransferInfoDelegate;
class IKeluFile;
class CKeluMessage;
struct FileTransferProgress;

// The chat session that holds a message.
class IKeluMessageEventListener {
 public:
  virtual void OnMessageRead(CKeluMessage* message) = 0;
  virtual void OnAttachmentChanged(IKeluFile* attachment) = 0;
  virtual const Hux::CStringW& GetListenerSessionId() = 0;

 protected:
  ~IKeluMessageEventListener() = default;
};

class IKeluMessage {
 public:
  virtual Hux::CStringW GetLocalId() const = 0;
  virtual Hux::CStringW GetMessageId() const = 0;
  virtual int GetContentType() const = 0;
  virtual int GetMessageState() const = 0;
  virtual int IsSending() const = 0;
  virtual int IsSendFailed() const = 0;
  virtual int GetSubType() const = 0;
  virtual int IsHistoryMessage() const = 0;
  virtual int IsUnread() const = 0;
  virtual void SetRead(int read) = 0;
  virtual int GetAudioState() = 0;
  virtual void SetAudioState(int state) = 0;
  virtual Hux::CStringW GetReceiverJid() const = 0;
  virtual Hux::CStringW GetSenderJid() const = 0;
  virtual Hux::CStringW GetSenderName() const = 0;
  virtual Hux::CStringW GetSessionId() const = 0;
  virtual Hux::Time GetTime() const = 0;
  virtual int64_t GetServerTimeMs() const = 0;
  virtual int64_t GetServerTimeValue() const = 0;
  virtual int64_t GetUpdateTime() const = 0;
  virtual Hux::CStringW GetBodyText() const = 0;
  virtual Hux::CStringW GetGiphyId() const = 0;
  virtual const std::vector<Hux::CStringW>& GetMentionList() const = 0;
  virtual void SetMentionList(const std::vector<Hux::CStringW>& list) = 0;
  virtual int MentionsAllMembers() const = 0;
  virtual int MentionsSignedInUser() const = 0;
  virtual void SetBundledMessages(const std::vector<qvx_xmpp::BatchItem>& items) = 0;
  virtual const std::vector<qvx_xmpp::BatchItem>& GetBundledMessages() const = 0;
  virtual void SetBundleFlag(int flag) = 0;
  virtual int GetBundleFlag() const = 0;
  virtual Hux::CStringW GetAttachmentLocalPath() = 0;
  virtual Hux::CStringW GetPicturePreviewPath() = 0;
  virtual int IsAttachmentDownloaded() = 0;
  virtual int IsPreviewDownloaded() = 0;
  virtual int IsPreviewDownloading() = 0;
  virtual int GetAudioMediaValue(int* out) = 0;
  virtual int GetVideoMediaValue(int* out) = 0;
  virtual int GetAttachmentSizeAndName(int64_t* size, Hux::CStringW* name) = 0;
  virtual int IsAttachmentUploaded() = 0;
  virtual int ReportProgress(FileTransferProgress* progress) = 0;
  virtual int GetAttachmentFileType(int* out) = 0;
  virtual IMessageExtension* GetExtension() const = 0;
  virtual int IsE2E() const = 0;
  virtual int IsE2EWithKey() const = 0;
  virtual int GetFlagBit3() const = 0;
  virtual int GetFlagBit4() const = 0;
  virtual int GetFlagBit5() const = 0;
  virtual int IsXmppValueBelow1024() const = 0;
  virtual int GetFlagBit6() const = 0;
  virtual int CopyMemberStates(std::vector<std::pair<Hux::CStringW, int32_t>>& out) const = 0;
  virtual int GetNotifyDecision() const = 0;

 protected:
  ~IKeluMessage() = default;
};

// Message types and states the store itself tests.
constexpr int kMessageTypeUnset = 100;
constexpr int kMessageStateSending = 1;
constexpr int kMessageStateSent = 2;
constexpr int kMessageStateReceived = 3;
constexpr int kMessageStateSendFailed = 4;
constexpr int kMessageStateNotMember = 5;
constexpr int kMessageStateDecrypted = 7;
constexpr int kMessageStateDecryptFailed = 8;
constexpr int kMessageStateDecryptRefused = 9;
constexpr int kMessageStateKeyWait11 = 11;
// Waits for a session key and goes out again when it comes.
constexpr int kMessageStateKeyWait12 = 12;
constexpr int kMessageStateKeyWait13 = 13;

// Message flag bits.
constexpr uint32_t kMessageFlagExtension = 0x01;
constexpr uint32_t kMessageFlagE2E = 0x02;
constexpr uint32_t kMessageFlagE2ESub = 0x04;
constexpr uint32_t kMessageFlagBit3 = 0x08;
constexpr uint32_t kMessageFlagSentByUser = 0x10;
constexpr uint32_t kMessageFlagXmppWord = 0x20;
constexpr uint32_t kMessageFlagFileKey = 0x40;

// Told by a cached message before and after a key it is looked up by (message id, server time) changes.
class IKeluMessageKeyIndex {
 public:
  virtual void Unindex(CKeluMessage* message) = 0;
  virtual void Reindex(CKeluMessage* message) = 0;

 protected:
  ~IKeluMessageKeyIndex() = default;
};

class CKeluMessage : public IKeluMessage {
 public:
  CKeluMessage(const Hux::CStringW& ownerSessionKey, IKeluMessageEventListener* listener,
               IFileTransferInfoDelegate* progressDelegate, IKeluFile* attachment = nullptr);
  virtual ~CKeluMessage();
  CKeluMessage(const CKeluMessage&) = delete;
  CKeluMessage& operator=(const CKeluMessage&) = delete;

  // IKeluMessage
  Hux::CStringW GetLocalId() const override { return localId_; }
  Hux::CStringW GetMessageId() const override { return messageId_; }
  const Hux::CStringW& MessageIdRef() const { return messageId_; }
  int GetContentType() const override { return messageType_; }
  int GetMessageState() const override { return state_; }
  int IsSending() const override { return state_ == kMessageStateSending; }
  int IsSendFailed() const override { return state_ == kMessageStateSendFailed || state_ == kMessageStateNotMember; }
  int GetSubType() const override { return subType_; }
  int IsHistoryMessage() const override { return !historyIq_.IsEmpty(); }
  int IsUnread() const override { return read_ == 0; }
  void SetRead(int read) override;
  int GetAudioState() override;
  void SetAudioState(int state) override;
  Hux::CStringW GetReceiverJid() const override { return receiverJid_; }
  Hux::CStringW GetSenderJid() const override { return senderJid_; }
  Hux::CStringW GetSenderName() const override { return senderName_; }
  Hux::CStringW GetSessionId() const override { return sessionId_; }
  Hux::Time GetTime() const override { return time_; }
  int64_t GetServerTimeMs() const override;
  int64_t GetServerTimeValue() const override { return serverTimeValue_; }
  int64_t GetUpdateTime() const override { return updateTime_; }
  Hux::CStringW GetBodyText() const override { return body_; }
  Hux::CStringW GetGiphyId() const override { return giphyId_; }
  // The texts in place, for readers that keep no copy (a row being written).
  const Hux::CStringW& LocalIdRef() const { return localId_; }
  const Hux::CStringW& ReceiverJidRef() const { return receiverJid_; }
  const Hux::CStringW& SenderJidRef() const { return senderJid_; }
  const Hux::CStringW& SenderNameRef() const { return senderName_; }
  const Hux::CStringW& SessionIdRef() const { return sessionId_; }
  const Hux::CStringW& BodyTextRef() const { return body_; }
  const Hux::CStringW& GiphyIdRef() const { return giphyId_; }
  const std::vector<Hux::CStringW>& GetMentionList() const override { return mentions_; }
  void SetMentionList(const std::vector<Hux::CStringW>& list) override { mentions_ = list; }
  int MentionsAllMembers() const override;
  int MentionsSignedInUser() const override;
  void SetBundledMessages(const std::vector<qvx_xmpp::BatchItem>& items) override { batchItems_ = items; }
  const std::vector<qvx_xmpp::BatchItem>& GetBundledMessages() const override { return batchItems_; }
  void SetBundleFlag(int flag) override { batchFlag_ = flag; }
  int GetBundleFlag() const override { return batchFlag_; }
  Hux::CStringW GetAttachmentLocalPath() override;
  Hux::CStringW GetPicturePreviewPath() override;
  int IsAttachmentDownloaded() override;
  int IsPreviewDownloaded() override;
  int IsPreviewDownloading() override;
  int GetAudioMediaValue(int* out) override;
  int GetVideoMediaValue(int* out) override;
  int GetAttachmentSizeAndName(int64_t* size, Hux::CStringW* name) override;
  int IsAttachmentUploaded() override;
  int ReportProgress(FileTransferProgress* progress) override;
  int GetAttachmentFileType(int* out) override;
  IMessageExtension* GetExtension() const override { return extension_.get(); }
  int IsE2E() const override { return (flags_ & kMessageFlagE2E) != 0; }
  int IsE2EWithKey() const override { return IsE2E() && e2e_ && !e2e_->info.texts[3].IsEmpty(); }
  int GetFlagBit3() const override { return (flags_ & kMessageFlagBit3) != 0; }
  int GetFlagBit4() const override { return (flags_ & kMessageFlagSentByUser) != 0; }
  int GetFlagBit5() const override { return (flags_ & kMessageFlagXmppWord) != 0; }
  int IsXmppValueBelow1024() const override { return static_cast<uint64_t>(xmppValue_) < 1024; }
  int GetFlagBit6() const override { return (flags_ & kMessageFlagFileKey) != 0; }
  int CopyMemberStates(std::vector<std::pair<Hux::CStringW, int32_t>>& out) const override;
  int GetNotifyDecision() const override { return notifyDecision_; }

  // Plain setters and getters.
  void SetLocalId(const Hux::CStringW& id) { localId_ = id; }
  void SetMessageId(Hux::CStringW id);
  void SetSenderJid(const Hux::CStringW& jid) { senderJid_ = jid; }
  void SetSenderResource(const Hux::CStringW& resource) { senderResource_ = resource; }
  void SetSenderResource(Hux::CStringW&& resource) { senderResource_ = std::move(resource); }
  const Hux::CStringW& GetSenderResource() const { return senderResource_; }
  void SetSenderName(const Hux::CStringW& name) { senderName_ = name; }
  void SetSenderName(Hux::CStringW&& name) { senderName_ = std::move(name); }
  void SetReceiverJid(const Hux::CStringW& jid) { receiverJid_ = jid; }
  void SetReceiverJid(Hux::CStringW&& jid) { receiverJid_ = std::move(jid); }
  void SetSessionId(const Hux::CStringW& id) { sessionId_ = id; }
  void SetTime(Hux::Time time) { time_ = time; }
  void SetSubType(int subType) { subType_ = subType; }
  void SetServerTimeText(const Hux::CStringW& text);
  const Hux::CStringW& GetServerTimeText() const { return serverTimeText_; }
  // The server time as a read mark carries it: the text, or the value's decimal when the text is an id.
  Hux::CStringW GetReadMarkText() const;
  // The same without a copy where the mark is the text itself; `decimal` holds it otherwise.
  const Hux::CStringW& ReadMarkText(Hux::CStringW& decimal) const;
  void SetServerTimeValue(int64_t value);
  // The cache's index that finds this message; null while no cache holds it.
  void SetKeyIndex(IKeluMessageKeyIndex* index) { keyIndex_ = index; }
  void SetUpdateTime(int64_t time) { updateTime_ = time; }
  void SetHistoryIq(const Hux::CStringW& marker) { historyIq_ = marker; }
  const Hux::CStringW& GetHistoryIq() const { return historyIq_; }
  void SetGiphyId(const Hux::CStringW& id) { giphyId_ = id; }
  // The account archive's id of the message: another device's read position names it.
  void SetArchiveId(const Hux::CStringW& id) { archiveId_ = id; }
  const Hux::CStringW& GetArchiveId() const { return archiveId_; }
  void SetXmppValue(int64_t value) { xmppValue_ = value; }
  int64_t GetXmppValue() const { return xmppValue_; }
  void SetNotifyDecision(int decision) { notifyDecision_ = decision; }
  void SetE2EWireText(const Hux::CStringW& text);
  const Hux::CStringW& GetE2EWireText() const;
  void SetNoticeFormat(const Hux::CStringW& format, const std::vector<Hux::CStringW>& args);
  void CopyNoticeFormatTo(qvx_xmpp::StringListPair& out) const { out = noticeFormat_; }
  void SetFlagBit4() { flags_ |= kMessageFlagSentByUser; }
  void SetFlagBit5() { flags_ |= kMessageFlagXmppWord; }
  int GetFlagBit2() const { return (flags_ & kMessageFlagE2ESub) != 0; }
  uint32_t GetFlags() const { return flags_; }
  void SetBodyText(const Hux::CStringW& body) { body_ = body; }
  void SetBodyText(Hux::CStringW&& body) { body_ = std::move(body); }
  void SetContentType(int type) { messageType_ = type; }
  int GetReadValue() const { return read_; }
  // Sets the read member without telling the session (bulk read marks).
  void SetReadDirect(int read) { read_ = read; }

  void SetState(int state);
  Hux::CStringW GetOwnerSessionId() const { return OwnerSessionIdRef(); }
  // Valid while the owning session lives and keeps its id.
  const Hux::CStringW& OwnerSessionIdRef() const;
  const Hux::CStringW& GetOwnerSessionKey() const { return ownerSessionKey_; }
  IKeluFile* GetAttachment();
  void SetAttachment(IKeluFile* file);
  // The attachment pointer without the source marking.
  IKeluFile* PeekAttachment() const { return attachment_; }
  int CountsInSessionList() const;
  int HasFileContentType() const;
  int64_t GetXmppFlagWord() const { return (flags_ & kMessageFlagXmppWord) ? 1 : 0; }
  void ApplyXmppFlagWord(int64_t word);
  // True when the mention list holds jid (false for an empty jid or a one-to-one message).
  int MentionsJid(const Hux::CStringW& jid) const;

  // Extensions.
  void SetExtensionsFromXmpp(const std::vector<qvx_xmpp::MessageExtensionItem>& items);
  void ReplaceExtensions(const std::vector<qvx_xmpp::MessageExtensionItem>& items);
  void CopyExtensionsTo(std::vector<qvx_xmpp::MessageExtensionItem>& out) const;
  // Takes ownership; anything but a CMessageExtension is deleted and leaves no list.
  void AdoptExtension(IMessageExtension* extension);
  IMessageExtension* TakeExtension() { return extension_.release(); }

  // Row extras: flag bits, E2E info and extension items.
  void LoadRowExtras(const MessageRow& row);
  void SaveRowExtras(MessageRow& row) const;

  // End-to-end.
  void SetE2EInfo(const qvx_xmpp::E2EActionParam& payload);
  int PrepareE2EPayload();
  int HasE2EKeyId() const { return e2e_ && !e2e_->header.content.extraTriple.first.IsEmpty(); }
  int ClearE2EFileKeyTexts();
  void AddMemberState(const Hux::CStringW& jid, int32_t state);
  // A message without end-to-end parts answers empty ones.
  const MessageE2EInfo& GetE2EInfo() const;
  const qvx_xmpp::E2EActionParam& GetE2EHeader() const;

 private:
  // The end-to-end parts, held apart: most messages have none, and inline they would make up most of the
  // message's size (a large cache of messages then misses far more). Made on the first write and kept for
  // the message's life, so references handed out stay valid.
  struct E2EParts {
    qvx_xmpp::E2EActionParam header;
    MessageE2EInfo info;
    Hux::CStringW wireText;
    std::vector<std::pair<Hux::CStringW, int32_t>> memberStates;
  };
  E2EParts& MutableE2E();

  int messageType_ = kMessageTypeUnset;
  int state_ = 0;
  Hux::CStringW localId_;
  int read_ = 0;
  int subType_ = 0;
  Hux::CStringW senderJid_;
  Hux::CStringW senderResource_;
  Hux::CStringW senderName_;
  Hux::CStringW receiverJid_;
  Hux::CStringW sessionId_;
  Hux::Time time_;
  Hux::CStringW body_;
  Hux::CStringW messageId_;
  Hux::CStringW serverTimeText_;
  std::vector<Hux::CStringW> mentions_;
  Hux::CStringW ownerSessionKey_;
  IKeluFile* attachment_ = nullptr;
  IKeluMessageEventListener* listener_ = nullptr;
  IFileTransferInfoDelegate* progressDelegate_ = nullptr;
  std::vector<qvx_xmpp::BatchItem> batchItems_;
  int batchFlag_ = 0;
  std::unique_ptr<IMessageExtension> extension_;
  std::unique_ptr<E2EParts> e2e_;
  uint32_t flags_ = 0;
  int64_t serverTimeValue_ = 0;
  int64_t updateTime_ = 0;
  Hux::CStringW historyIq_;
  qvx_xmpp::StringListPair noticeFormat_;
  int64_t xmppValue_ = 0;
  int notifyDecision_ = 0;
  Hux::CStringW giphyId_;
  Hux::CStringW archiveId_;
  IKeluMessageKeyIndex* keyIndex_ = nullptr;
};

}  // namespace ns_kelu_messager
