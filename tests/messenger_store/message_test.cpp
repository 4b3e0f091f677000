/*
 * Exercises CKeluMessage and its conversion to and from MessageRow by building messages and rows
 * directly and comparing what comes out. Row data enters through FillMessageFromRow or
 * LoadRowExtras, setters then change the message, and MessageToRow or SaveRowExtras writes it out
 * again, so several tests follow one value through the whole circle. Order matters in that path:
 * SetState can drop end-to-end info depending on the content type, so type and info are put in
 * place before the state. Small listener and delegate stubs stand in for the session and the file
 * transfer, and record what the message tells or asks them. Tables of cases hold the exact
 * expected values, so a change of rule shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "messenger_store/message_row.h"
#include "model_fakes.h"

namespace model_test {
namespace {

// Counts the callbacks a message makes. GetListenerSessionId returns a reference, so the id is a
// member that lives as long as the listener, and the listener must outlive the message that points
// to it.
class CountingListener : public IKeluMessageEventListener {
 public:
  void OnMessageRead(CKeluMessage*) override { ++reads; }
  void OnAttachmentChanged(IKeluFile*) override { ++attachmentChanges; }
  const Hux::CStringW& GetListenerSessionId() override { return id; }
  Hux::CStringW id = u"listener";
  int reads = 0;
  int attachmentChanges = 0;
};

TEST(MessageModel, FreshMessageAndServerTime) {
  CKeluMessage m(u"peer@x", nullptr, nullptr);
  EXPECT_EQ(m.GetContentType(), 100);
  EXPECT_FALSE(m.CountsInSessionList());
  EXPECT_EQ(m.GetServerTimeMs(), 0);
  m.SetServerTimeText(u"12x");
  // "12x" is not read as 12: a text that is not wholly a number gives time 0, while the read mark
  // still passes the text on unchanged.
  EXPECT_EQ(m.GetServerTimeMs(), 0);
  EXPECT_EQ(m.GetReadMarkText(), Hux::CStringW(u"12x"));
  // A server that names messages by id: the time is the value, and a read mark carries it.
  m.SetServerTimeValue(1700000000456);
  EXPECT_EQ(m.GetServerTimeMs(), 1700000000456);
  EXPECT_EQ(m.GetReadMarkText(), Hux::CStringW(u"1700000000456"));
  // A text set after a value takes over in both answers: the time becomes the parsed number and
  // the read mark the text itself.
  m.SetServerTimeText(u"1700000000123");
  EXPECT_EQ(m.GetServerTimeMs(), 1700000000123);
  EXPECT_EQ(m.GetReadMarkText(), Hux::CStringW(u"1700000000123"));
  EXPECT_EQ(m.GetOwnerSessionId(), u"peer@x");
}

// Three calls give one callback: the first SetRead(1) changes the message, the second changes
// nothing, and going back to 0 is not reported.
TEST(MessageModel, ReadTellsTheSessionOnlyOnTheFirstChange) {
  CountingListener listener;
  CKeluMessage m(u"s", &listener, nullptr);
  m.SetRead(1);
  m.SetRead(1);
  m.SetRead(0);
  EXPECT_EQ(listener.reads, 1);
  // With a listener present the owner id is the listener's, not the "s" given to the constructor.
  // Without one, as in the first test, the constructor's id is the answer.
  EXPECT_EQ(m.GetOwnerSessionId(), u"listener");
}

// With content type 0, state 7 drops the info even though the fourth text is "k", while content
// type 1 keeps it. In state 8 the fourth text decides, and "k" keeps the info. State 3 leaves it
// alone.
TEST(MessageModel, StateSideEffectsOnEndToEndInfo) {
  struct Case {
    int type;
    int state;
    const char* text4;
    bool kept;
  } cases[] = {
      {0, 7, "k", false}, {1, 7, "", true}, {0, 8, "", false}, {0, 8, "k", true}, {0, 3, "", true},
  };
  for (const auto& c : cases) {
    CKeluMessage m(u"s", nullptr, nullptr);
    m.SetContentType(c.type);
    MessageRow row;
    row.flags = kMessageRowE2E;
    row.e2e_info.key_id = u"kc_1";
    row.e2e_info.texts[3] = c.text4;
    // The info must be loaded before SetState, because the dropping happens inside that call;
    // loaded afterwards, it would survive in every case and the test would prove nothing.
    m.LoadRowExtras(row);
    m.SetState(c.state);
    EXPECT_EQ(m.GetE2EInfo().key_id.IsEmpty(), !c.kept) << c.type << " " << c.state;
    EXPECT_EQ(m.GetMessageState(), c.state);
  }
}

TEST(MessageModel, MentionTests) {
  struct Case {
    const char16_t* session;
    std::vector<Hux::CStringW> mentions;
    bool all;
  } cases[] = {
      {u"room@conference.x", {u"a@x", u"room@conference.x.atall"}, true},
      {u"room@conference.x", {u"room@conference.x.atall", u"room@conference.x.atall"}, true},
      {u"room@conference.x", {}, false},
      {u"room@conference.x", {u"other@conference.x.atall"}, false},
      {u"", {u".atall", u"peer@x.atall"}, false},
  };
  for (const auto& c : cases) {
    CKeluMessage m(u"s", nullptr, nullptr);
    m.SetSessionId(c.session);
    m.SetMentionList(c.mentions);
    EXPECT_EQ(m.MentionsAllMembers() != 0, c.all) << static_cast<int>(c.mentions.size());
    // The expected answer looks only at the first entry, so a new case that mentions a@x must put
    // it first in its list.
    EXPECT_EQ(m.MentionsJid(u"a@x") != 0, Hux::CStringW(c.session).GetLength() > 0 && !c.mentions.empty() &&
                                               c.mentions[0] == u"a@x");
  }
  // No application messenger: the user's jid is unknown and nothing mentions the user.
  CKeluMessage m(u"s", nullptr, nullptr);
  m.SetSessionId(u"room@conference.x");
  m.SetMentionList({u""});
  EXPECT_FALSE(m.MentionsSignedInUser());
}

// Splitting skips empty pieces, keeps duplicates and their order, and accepts a last piece without
// a separator. Joining ends each entry with ";", so "a@x" split and joined again becomes "a@x;".
TEST(MessageModel, MentionListText) {
  struct Case {
    const char16_t* text;
    std::vector<Hux::CStringW> list;
  } cases[] = {
      {u"a@x;b@x;", {u"a@x", u"b@x"}},
      {u";;", {}},
      {u"", {}},
      {u"a@x;;a@x;", {u"a@x", u"a@x"}},
      {u"a@x", {u"a@x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitMentionList(c.text), c.list) << Hux::CStringA(Hux::Utf16ToUtf8(c.text));
  EXPECT_EQ(JoinMentionList({u"a@x", u"b@x"}), u"a@x;b@x;");
  EXPECT_EQ(JoinMentionList({}), u"");
}

// Returns 0 to decline, leaving the progress untouched, or 1 with a fixed 42 percent. The key is
// recorded before that choice, so it is known even when the delegate declines.
class FixedDelegate : public IFileTransferInfoDelegate {
 public:
  int GetTransferInfo(const MessageFileKey& key, FileTransferProgress* p) override {
    lastKey = key;
    if (!answer) return 0;
    p->percent = 42;
    return 1;
  }
  bool answer = false;
  MessageFileKey lastKey;
};

// The percentage is transferred * 100 / size, rounded down and capped at 100: 1 of 3 gives 33, and
// 250 of 100 gives 100. A size of 0 gives 0 percent instead of a division by zero.
TEST(MessageModel, ProgressFromTheFile) {
  FakeAttachmentAccess access;
  FixedDelegate delegate;
  struct Case {
    int64_t size;
    int64_t transferred;
    int percent;
  } cases[] = {{0, 50, 0}, {200, 50, 25}, {100, 250, 100}, {3, 1, 33}, {100, 100, 100}};
  for (const auto& c : cases) {
    FakeFile file;
    file.size = c.size;
    file.transferred = c.transferred;
    file.transferState = 6;
    CKeluMessage m(u"s", nullptr, &delegate, FakeAttachmentAccess::AsFile(&file));
    FileTransferProgress p;
    // Filled in beforehand to show which fields a report from the file overwrites: speed goes from
    // 9 to 0, while error_class keeps its 24.
    p.error_class = 24;
    p.speed = 9;
    ASSERT_EQ(m.ReportProgress(&p), 1);
    EXPECT_EQ(p.percent, c.percent) << c.size << "/" << c.transferred;
    // Only the percentage is capped; for 250 of 100 the byte count still reads 250.
    EXPECT_EQ(p.done, static_cast<uint32_t>(c.transferred));
    EXPECT_EQ(p.state, 6);
    EXPECT_EQ(p.speed, 0u);
    EXPECT_EQ(p.error_class, 24);
  }
  // Now there is no file and the delegate answers, so its 42 must come through. It is asked with
  // the message's owner session id and local id, the pair that identifies the transfer.
  delegate.answer = true;
  CKeluMessage asked(u"s", nullptr, &delegate);
  FileTransferProgress p;
  EXPECT_EQ(asked.ReportProgress(&p), 1);
  EXPECT_EQ(p.percent, 42);
  EXPECT_EQ(delegate.lastKey.session_id, asked.GetOwnerSessionId());
  EXPECT_EQ(delegate.lastKey.message_id, asked.GetLocalId());
  CKeluMessage noDelegate(u"s", nullptr, nullptr);
  EXPECT_EQ(noDelegate.ReportProgress(&p), 0);
}

// The voice state lives in the attachment. Without one the message answers 1; once attached, it
// reads the file's mediaValue2, and SetAudioState writes there and tells the listener.
TEST(MessageModel, AttachmentIsMarkedAndVoiceStateReachesTheSession) {
  FakeAttachmentAccess access;
  CountingListener listener;
  FakeFile voice;
  voice.cls = AttachmentClass::kAudio;
  voice.mediaValue2 = 4;
  CKeluMessage m(u"s", &listener, nullptr);
  EXPECT_EQ(m.GetAudioState(), 1);
  m.SetAttachment(FakeAttachmentAccess::AsFile(&voice));
  EXPECT_EQ(voice.sourceKind, 1);
  EXPECT_EQ(m.GetAudioState(), 4);
  m.SetAudioState(2);
  EXPECT_EQ(voice.mediaValue2, 2);
  EXPECT_EQ(listener.attachmentChanges, 1);
  int64_t size = 0;
  EXPECT_EQ(m.GetAttachmentSizeAndName(&size, nullptr), 0);
}

// The row's flags are not a plain copy. Bit 0x01 follows the presence of extensions, so 0x01
// without any saves as 0x00 and 0x00 with one saves as 0x01. Bit 0x04 is saved only together with
// 0x02: 0x06 stays 0x06, but 0x04 alone becomes 0x00. The bits in 0x78 pass through.
TEST(MessageModel, FlagBitsToRowAndBack) {
  struct Case {
    uint32_t messageFlags;
    bool extension;
    uint32_t rowFlags;
  } cases[] = {
      {0x02, false, 0x02},        {0x06, false, 0x06}, {0x04, false, 0x00}, {0x78, false, 0x78},
      {0x00, true, 0x01},         {0x7f, true, 0x7f},  {0x01, false, 0x00},
  };
  for (const auto& c : cases) {
    CKeluMessage m(u"s", nullptr, nullptr);
    MessageRow in;
    in.flags = c.messageFlags;
    in.e2e_info.key_id = u"kc_1";
    m.LoadRowExtras(in);
    // Loading keeps the flags exactly as given, even a lone 0x04; the filtering takes place on
    // saving.
    EXPECT_EQ(m.GetFlags(), c.messageFlags);
    // The info in a row is taken over only if the row has bit 0x02, whatever its key id holds.
    EXPECT_EQ(m.GetE2EInfo().key_id == u"kc_1", (c.messageFlags & 0x02) != 0);
    if (c.extension) m.ReplaceExtensions({qvx_xmpp::MessageExtensionItem{1, 2, 3, 4, u"a", u"b"}});
    MessageRow out;
    m.SaveRowExtras(out);
    EXPECT_EQ(out.flags, c.rowFlags) << std::hex << c.messageFlags;
    EXPECT_EQ(out.extension_items.size(), c.extension ? 1u : 0u);
    EXPECT_EQ(out.e2e_info.key_id == u"kc_1", (c.messageFlags & 0x02) != 0);
  }
  CKeluMessage m(u"s", nullptr, nullptr);
  m.SetFlagBit5();
  m.ApplyXmppFlagWord(0);
  // Applying a flag word of 0 does not clear a bit 5 that is already set, and the word read back
  // is 1.
  EXPECT_TRUE(m.GetFlagBit5());
  EXPECT_EQ(m.GetXmppFlagWord(), 1);
}

// Some stored states change on loading: 1 becomes 4, and 11 and 13 become 3. The others listed
// stay as they are. Saving writes the loaded state, so a row stored with 1 goes back as 4.
TEST(MessageModel, RowStateAndDirection) {
  struct Case {
    int stored;
    int loaded;
  } cases[] = {{1, 4}, {11, 3}, {13, 3}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {12, 12}, {0, 0}};
  for (const auto& c : cases) {
    MessageRow row;
    row.row_id = 7;
    row.state = c.stored;
    // With outgoing 0 the row's peer is the sender and the account's jid the receiver.
    // MessageToRow has to derive the same direction and peer from those two jids.
    row.outgoing = 0;
    row.peer_jid = u"peer@x";
    row.sender_resource = u"res_pc";
    row.mention_list = u"a@x;b@x;";
    CKeluMessage m(u"peer@x", nullptr, nullptr);
    FillMessageFromRow(row, u"me@x", m);
    EXPECT_EQ(m.GetMessageState(), c.loaded) << c.stored;
    EXPECT_EQ(m.GetLocalId(), u"7");
    EXPECT_EQ(m.GetSenderJid(), u"peer@x");
    EXPECT_EQ(m.GetReceiverJid(), u"me@x");
    EXPECT_EQ(m.GetMentionList().size(), 2u);
    MessageRow back;
    ASSERT_TRUE(MessageToRow(&m, u"me@x", back));
    EXPECT_EQ(back.row_id, 7);
    EXPECT_EQ(back.outgoing, 0);
    EXPECT_EQ(back.peer_jid, u"peer@x");
    EXPECT_EQ(back.state, c.loaded);
    EXPECT_EQ(back.mention_list, u"a@x;b@x;");
  }
  // The direction is left at the row's default, which reads as outgoing: sender and receiver swap,
  // and the stored sender resource is not taken over.
  MessageRow outgoing;
  outgoing.row_id = 8;
  outgoing.peer_jid = u"peer@x";
  outgoing.sender_resource = u"ignored";
  CKeluMessage m(u"peer@x", nullptr, nullptr);
  FillMessageFromRow(outgoing, u"me@x", m);
  EXPECT_EQ(m.GetSenderJid(), u"me@x");
  EXPECT_EQ(m.GetReceiverJid(), u"peer@x");
  EXPECT_EQ(m.GetSenderResource(), u"");
  EXPECT_FALSE(MessageToRow(nullptr, u"me@x", outgoing));
}

// A row written for one message and then for the next reads as the next one's fresh row: nothing of the first
// (flags, end-to-end info, extensions, mentions, texts the second leaves empty) stays behind.
TEST(MessageModel, ReusedRowHoldsOnlyTheNextMessage) {
  CKeluMessage rich(u"room@x", nullptr, nullptr);
  MessageRow stored;
  stored.row_id = 3;
  stored.peer_jid = u"peer@x";
  stored.group_id = u"room@x";
  stored.outgoing = 0;
  stored.body = u"a body longer than the short-string buffer";
  stored.sender_name = u"Peer";
  stored.sender_resource = u"phone";
  stored.server_time_text = u"1700000000123";
  stored.giphy_id = u"g1";
  stored.archive_id = u"arch-1";
  stored.mention_list = u"a@x;b@x;";
  stored.flags = kMessageRowE2E;
  stored.e2e_info.key_id = u"kc_1";
  stored.e2e_info.texts[2] = "wire";
  FillMessageFromRow(stored, u"me@x", rich);
  rich.ReplaceExtensions({qvx_xmpp::MessageExtensionItem{1, 2, 3, 4, u"a", u"b"}});
  for (const bool outgoing : {false, true}) {
    MessageRow reused;
    ASSERT_TRUE(MessageToRow(&rich, u"me@x", reused));
    // Makes sure the row really carries the first message's data before it is reused; otherwise
    // the comparison below could pass without testing anything.
    ASSERT_FALSE(reused.extension_items.empty());
    ASSERT_EQ(reused.e2e_info.key_id, u"kc_1");
    CKeluMessage plain(u"other@x", nullptr, nullptr);
    plain.SetSenderJid(outgoing ? u"me@x" : u"other@x");
    plain.SetReceiverJid(outgoing ? u"other@x" : u"me@x");
    plain.SetMessageId(u"id-2");
    MessageRow fresh;
    ASSERT_TRUE(MessageToRow(&plain, u"me@x", fresh));
    ASSERT_TRUE(MessageToRow(&plain, u"me@x", reused));
    // Comparing whole rows also catches leftovers in fields that the checks below do not name.
    EXPECT_TRUE(reused == fresh) << outgoing;
    EXPECT_EQ(reused.flags, 0u);
    EXPECT_TRUE(reused.mention_list.IsEmpty());
    // The second message was never stored, so its row id must be -1 and not the 3 left by the
    // first; a stale id would point at another message's row.
    EXPECT_EQ(reused.row_id, -1);
  }
}

// A jid has one entry, and the lower state stays: 9 after 8 leaves 8, then 7 replaces it.
TEST(MessageModel, MemberStates) {
  CKeluMessage m(u"s", nullptr, nullptr);
  m.AddMemberState(u"", 9);
  m.AddMemberState(u"a@x", 8);
  m.AddMemberState(u"a@x", 9);
  std::vector<std::pair<Hux::CStringW, int32_t>> states;
  m.CopyMemberStates(states);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].second, 8);
  m.AddMemberState(u"a@x", 7);
  m.CopyMemberStates(states);
  EXPECT_EQ(states[0].second, 7);
}

// Follows a payload from a received message through a row into a second message. text1 turns into
// the key id and back into text1, and the third part of the triple survives the trip.
TEST(MessageModel, EndToEndPayloadRoundTrip) {
  qvx_xmpp::E2EActionParam payload;
  payload.kind = qvx_xmpp::E2EActionParam::kContent;
  payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
  payload.content.triples.push_back({"c1", "c2", "c5"});
  payload.content.text1 = "kc_7";
  payload.content.text2 = "iv";
  CKeluMessage received(u"s", nullptr, nullptr);
  received.SetE2EInfo(payload);
  EXPECT_TRUE(received.IsE2EWithKey());
  EXPECT_EQ(received.GetE2EInfo().key_id, u"kc_7");
  EXPECT_FALSE(received.GetFlagBit6());

  MessageRow row;
  received.SaveRowExtras(row);
  CKeluMessage loaded(u"s", nullptr, nullptr);
  loaded.SetContentType(0);
  loaded.LoadRowExtras(row);
  loaded.SetState(3);
  ASSERT_TRUE(loaded.PrepareE2EPayload());
  EXPECT_EQ(loaded.GetE2EHeader().content.triples[0].third, "c5");
  EXPECT_EQ(loaded.GetE2EHeader().content.text1, "kc_7");

  // The same row and content type as above, but state 1 instead of 3: the payload is not prepared.
  CKeluMessage sending(u"s", nullptr, nullptr);
  sending.SetContentType(0);
  sending.SetState(1);
  sending.LoadRowExtras(row);
  EXPECT_FALSE(sending.PrepareE2EPayload());
}

// The end-to-end parts are made only when written: until then every reader sees empty ones, and a row
// with empty parts over a message that has some still empties them.
TEST(MessageModel, EndToEndPartsReadEmptyUntilWritten) {
  CKeluMessage plain(u"s", nullptr, nullptr);
  EXPECT_EQ(plain.GetE2EHeader(), qvx_xmpp::E2EActionParam());
  EXPECT_EQ(plain.GetE2EInfo(), MessageE2EInfo());
  EXPECT_TRUE(plain.GetE2EWireText().IsEmpty());
  EXPECT_FALSE(plain.HasE2EKeyId());
  // Starts with a stale entry to show that CopyMemberStates replaces the caller's list, even when
  // there is nothing to copy.
  std::vector<std::pair<Hux::CStringW, int32_t>> states{{u"stale@x", 1}};
  plain.CopyMemberStates(states);
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(plain.ClearE2EFileKeyTexts());

  // An encrypted row without its info: the payload is built from nothing, as before, and stays visible.
  MessageRow bare;
  bare.flags = kMessageRowE2E;
  CKeluMessage loaded(u"s", nullptr, nullptr);
  loaded.SetContentType(0);
  loaded.SetState(kMessageStateReceived);
  loaded.LoadRowExtras(bare);
  EXPECT_TRUE(loaded.IsE2E());
  EXPECT_FALSE(loaded.IsE2EWithKey());
  // False does not mean that the header is empty: after this call its action part reads subKind 5.
  EXPECT_FALSE(loaded.PrepareE2EPayload());
  EXPECT_EQ(loaded.GetE2EHeader().action.subKind, 5);

  qvx_xmpp::E2EActionParam payload;
  payload.kind = qvx_xmpp::E2EActionParam::kContent;
  payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
  payload.content.extraTriple = {"x1", "x2", "x3"};
  payload.content.text1 = "kc_9";
  payload.content.text2 = "iv";
  CKeluMessage m(u"s", nullptr, nullptr);
  m.SetE2EInfo(payload);
  // Held across the writes that follow, so that a part being reallocated or replaced would show as
  // a different address.
  const qvx_xmpp::E2EActionParam& header = m.GetE2EHeader();
  m.SetE2EWireText(u"wire");
  m.AddMemberState(u"a@x", 8);
  m.ClearE2EFileKeyTexts();
  // Later writes keep the parts in place: a reference taken before still reads them.
  EXPECT_EQ(&header, &m.GetE2EHeader());
  // Clearing the file key texts empties the second text of the extra triple but leaves the first,
  // so the triple itself stays.
  EXPECT_TRUE(header.content.extraTriple.second.IsEmpty());
  EXPECT_EQ(header.content.extraTriple.first, "x1");
  EXPECT_EQ(m.GetE2EWireText(), u"wire");
  EXPECT_TRUE(m.HasE2EKeyId());
  // The row's info replaces the message's and is not merged with it: the key id kc_9 is gone
  // although the row has the end-to-end flag.
  m.LoadRowExtras(bare);
  EXPECT_EQ(m.GetE2EInfo(), MessageE2EInfo());
  // An empty payload over parts still empties the header, as any other payload replaces it.
  m.SetE2EInfo(qvx_xmpp::E2EActionParam());
  EXPECT_EQ(m.GetE2EHeader(), qvx_xmpp::E2EActionParam());
}

}  // namespace
}  // namespace model_test
