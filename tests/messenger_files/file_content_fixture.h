/*
 * Builds the data that tests of a file provider read. The message container finds only messages
 * that a test put in by session and message id, and answers the rest of its interface with 0 or
 * null. The row builders derive file names from the ids they are given, so that rows can be told
 * apart in results. Share actions go into the share info of a web file id, and a stricter info
 * container yields such an info only for ids registered with it first.
 */
#pragma once
// A provider's surroundings: the file-info container, a message container that knows a few
// messages, and rows for message files and file-list entries.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "file_test_helpers.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_files/file_share_info.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

// Owns its messages and hands out borrowed pointers. A pointer lasts until the container goes or
// the same session and message id are added again.
class FakeMessageContainer : public IKeluMessageContainer {
 public:
  virtual ~FakeMessageContainer() = default;
  // A cached end-to-end message that carries its key.
  void AddE2EMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
    // The message gets the session id only; the message id lives in the map key, so look the
    // message up by that key and don't expect to read the id from it.
    auto message = std::make_unique<CKeluMessage>(sessionId, nullptr, nullptr);
    qvx_xmpp::E2EActionParam payload;
    payload.kind = qvx_xmpp::E2EActionParam::kContent;
    payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
    payload.content.triples.push_back({"c1", "c2", "c5"});
    payload.content.text1 = "kc_7";
    payload.content.text2 = "iv";
    message->SetE2EInfo(payload);
    // Assignment replaces and frees an earlier message of the same pair.
    messages_[{sessionId, messageId}] = std::move(message);
  }

  // Null even for an added message: FindMessageAdapter is the only lookup here that reads the map.
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  CKeluMessage* FindMessageAdapter(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override {
    auto it = messages_.find({sessionId, messageId});
    return it == messages_.end() ? nullptr : it->second.get();
  }
  int DeleteMessageByRowId(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int IsMessageStored(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int SaveMessage(CKeluMessage*) override { return 0; }
  int SaveAttachment(IKeluFile*) override { return 0; }
  int LoadMessagePage(const Hux::CStringW&, std::vector<Hux::CStringW>&, int, int64_t, int) override { return 0; }
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  CKeluMessage* FindMessageByServerTime(const Hux::CStringW&, int64_t) override { return nullptr; }
  int SetStoredMessageState(const Hux::CStringW&, const Hux::CStringW&, int) override { return 0; }
  int ReadMessageCounterA(const Hux::CStringW&, int64_t) override { return 0; }
  int ReadMessageCounterB(const Hux::CStringW&, int64_t) override { return 0; }

 private:
  std::map<std::pair<Hux::CStringW, Hux::CStringW>, std::unique_ptr<CKeluMessage>> messages_;
};

// The row id is the time's last five digits: 1700000012345 gives 12345. Times that differ by a
// multiple of 100000 therefore share a row id, so pick others where row ids must differ.
inline FileInfoRow MessageFileRow(const Hux::CStringW& session, const Hux::CStringW& messageFileId,
                                  const Hux::CStringW& webFileId, int64_t time, int32_t type = 100) {
  FileInfoRow row;
  row.row_id = static_cast<int32_t>(time % 100000);
  row.session_id = session;
  row.message_file_id = messageFileId;
  row.web_file_id = webFileId;
  row.file_time = time;
  row.file_type = type;
  row.file_name = Hux::CStringW(u"name-") + messageFileId + u".bin";
  row.file_size = 10;
  return row;
}

// The extension is set beside the name because the factory chooses the file class by that field,
// not by the name's ending. The row id is left at its default.
inline FileShareRow ListFileRow(const Hux::CStringW& webFileId, int64_t time, const Hux::CStringW& owner,
                                uint64_t attributes = 1) {
  FileShareRow row;
  row.web_file_id = webFileId;
  row.file_time = time;
  row.owner_jid = owner;
  row.attribute_set = attributes;
  row.file_name = Hux::CStringW(u"list-") + webFileId + u".txt";
  row.extension = u"txt";
  row.file_size = 20;
  return row;
}

// The share info is used without a check, so the container must return one for this web file id.
inline void ShareInto(IKeluFileInfoContainer& container, const Hux::CStringW& webFileId, const Hux::CStringW& session,
                      int64_t time) {
  auto* action = new CKeluFileShareAction();
  action->SetSharedSessionId(session);
  action->SetShareTime(time);
  action->SetWebFileId(webFileId);
  container.GetFileShareInfo(webFileId, 1024)->AddAction(action);
}

}  // namespace ns_kelu_messager

namespace ns_kelu_messager {

// Like the data store: a share info exists only for a file that was shared somewhere.
class SharedOnlyInfoContainer : public FakeFileInfoContainer {
 public:
  IKeluFileShareInfo* GetFileShareInfo(const Hux::CStringW& webFileId, int32_t count) override {
    return shared_.count(webFileId) ? FakeFileInfoContainer::GetFileShareInfo(webFileId, count) : nullptr;
  }
  void Share(const Hux::CStringW& webFileId, const Hux::CStringW& session, int64_t time) {
    // Registering comes first: ShareInto() calls back into the override above, which returns null
    // for an id not yet in the set.
    shared_.insert(webFileId);
    ShareInto(*this, webFileId, session, time);
  }
  // A share info that holds no action (every share withdrawn).
  void Unshare(const Hux::CStringW& webFileId) {
    // Registers the id as well, so even a file that was not shared before gets an info with no
    // actions, which callers must tell apart from a null info.
    shared_.insert(webFileId);
    FakeFileInfoContainer::GetFileShareInfo(webFileId, 1024)->ClearActions();
  }

 private:
  // Ids are only added; withdrawing the shares of a file keeps its id here.
  std::set<Hux::CStringW> shared_;
};

}  // namespace ns_kelu_messager
