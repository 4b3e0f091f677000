#pragma once
// Payload records carried by a chat message record. Each has a validity test; on receipt the first
// valid payload decides how the message is handled, and a message whose payloads are all invalid is
// an ordinary chat message.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/time.h"

namespace qvx_xmpp {

// Shared predicates of the records.
inline bool HasText(const Hux::CStringW& text) { return !text.IsEmpty(); }
inline bool HasNarrowText(const Hux::CStringA& text) { return !text.IsEmpty(); }
inline bool HasTwoNarrowStrings(const Hux::CStringA& a, const Hux::CStringA& b) { return !a.IsEmpty() && !b.IsEmpty(); }
inline bool HasThreeNarrowStrings(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c) {
  return HasTwoNarrowStrings(a, b) && !c.IsEmpty();
}

// GIF attachment: one rendition is a URL and its size in bytes as decimal text.
struct GiphyRendition {
  Hux::CStringW url;
  Hux::CStringA size;
  bool operator==(const GiphyRendition&) const = default;
};

struct GiphyParam {
  Hux::CStringW gifId;
  Hux::CStringW secondText;
  Hux::CStringW tags;  // joined with ","
  std::array<GiphyRendition, 3> renditions;

  bool HasText() const { return !gifId.IsEmpty(); }
  bool operator==(const GiphyParam&) const = default;
};

// One message batched into a room message.
struct BatchItem {
  Hux::CStringW text;
  Hux::CStringW senderName;
  Hux::CStringW senderJid;
  int32_t timeSeconds = 0;
  bool operator==(const BatchItem&) const = default;
};

// Four int32 values and two wide texts, carried unchanged between the record, the message and the row.
struct MessageExtensionItem {
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  Hux::CStringW text1;
  Hux::CStringW text2;
  bool operator==(const MessageExtensionItem&) const = default;
};

// Eight wide strings. As a message-update reference the places below carry fixed meanings; the
// others travel as the messenger fills them.
struct EightStringParam {
  static constexpr int kSessionId = 0;
  static constexpr int kSenderJid = 1;
  static constexpr int kSenderResource = 2;
  static constexpr int kTargetMessageId = 5;
  static constexpr int kTime = 6;

  std::array<Hux::CStringW, 8> texts;

  bool IsComplete() const { return !texts[kTargetMessageId].IsEmpty() && !texts[kTime].IsEmpty(); }
  bool operator==(const EightStringParam&) const = default;
};

struct NarrowStringTriple {
  Hux::CStringA first;
  Hux::CStringA second;
  Hux::CStringA third;
  bool operator==(const NarrowStringTriple&) const = default;
};

struct TimedStringQuad {
  Hux::Time time;
  Hux::CStringA text1;
  Hux::CStringA text2;
  Hux::CStringA text3;
  Hux::CStringA text4;
  bool operator==(const TimedStringQuad&) const = default;
};

struct E2EActionInfo {
  int32_t subKind = 0;  // 1 to 9; 0 none
  int32_t value = 0;
  Hux::CStringA text1;
  Hux::CStringA text2;
  TimedStringQuad quad;
  Hux::CStringW wideText;
  int32_t value2 = 0;
  bool operator==(const E2EActionInfo&) const = default;
};

struct E2EContentInfo {
  static constexpr int32_t kKind20 = 20;
  static constexpr int32_t kKind21 = 21;
  static constexpr int32_t kKind22 = 22;
  static constexpr int32_t kKind23 = 23;

  int32_t contentKind = 0;  // 20, 21, 22, 23; 0 none
  std::vector<NarrowStringTriple> triples;
  Hux::CStringA text1;
  Hux::CStringA text2;
  NarrowStringTriple triple;
  Hux::CStringA pairText1;
  Hux::CStringA pairText2;
  int32_t pairValue = 0;
  NarrowStringTriple extraTriple;  // its first string is the extra string of kind 23

  bool IsValid() const;
  bool operator==(const E2EContentInfo&) const = default;
};

struct E2EActionParam {
  static constexpr int32_t kAction = 0;
  static constexpr int32_t kContent = 1;

  EightStringParam header;
  int32_t kind = kAction;
  E2EActionInfo action;
  E2EContentInfo content;

  bool IsAction() const { return kind == kAction; }
  bool IsContent() const { return kind == kContent; }
  bool HasContentKind() const { return content.contentKind != 0; }
  bool IsValid() const { return (IsAction() && action.subKind != 0) || (IsContent() && content.IsValid()); }
  bool CarriesChatMessage() const {
    return (IsAction() && action.subKind == 5) || (IsContent() && (content.contentKind == E2EContentInfo::kKind20 ||
                                                                   content.contentKind == E2EContentInfo::kKind23));
  }
  bool IsSubKind9() const { return IsAction() && action.subKind == 9; }
  bool IsContentOrLateAction() const {
    return IsContent() || (IsAction() && (action.subKind == 7 || action.subKind == 8 || action.subKind == 9));
  }
  bool operator==(const E2EActionParam&) const = default;
};

inline bool E2EContentInfo::IsValid() const {
  switch (contentKind) {
    case kKind20:
      return !triples.empty() && HasThreeNarrowStrings(triples[0].first, triples[0].second, triples[0].third) &&
             HasTwoNarrowStrings(text1, text2);
    case kKind21:
      return HasTwoNarrowStrings(triple.first, triple.second);
    case kKind22:
      return HasTwoNarrowStrings(pairText1, pairText2);
    case kKind23:
      return HasNarrowText(extraTriple.first) && HasTwoNarrowStrings(text1, text2);
    default:
      return false;
  }
}

struct InvitationParam {
  int32_t kind = 0;  // 1, 2, 3, 4; 0 none
  Hux::CStringA narrowText1;
  Hux::CStringA narrowText2;
  Hux::CStringW wideText1;
  Hux::CStringW wideText2;
  int32_t value = 0;

  bool IsPresent() const { return kind != 0; }
  bool operator==(const InvitationParam&) const = default;
};

struct SubscriptionNotifyParam {
  int32_t code = 0;  // 0 none
  Hux::CStringW jid;

  bool IsValid() const { return code != 0; }
  bool operator==(const SubscriptionNotifyParam&) const = default;
};

// A code and two wide texts; as a server push: the push type and the push body.
struct CodeAndTwoStrings {
  int32_t code = -1;
  Hux::CStringW first;
  Hux::CStringW second;

  bool HasSecondString() const { return !second.IsEmpty(); }
  bool operator==(const CodeAndTwoStrings&) const = default;
};
using ServerPushParam = CodeAndTwoStrings;

class HUX_API FileNotifyParam {
 public:
  FileNotifyParam() = default;
  FileNotifyParam(const FileNotifyParam&) = default;
  FileNotifyParam& operator=(const FileNotifyParam&) = default;
  virtual ~FileNotifyParam() = default;

  virtual bool IsValid() const { return kind != -1 && !fileId.IsEmpty(); }
  bool operator==(const FileNotifyParam& o) const {
    return kind == o.kind && value1 == o.value1 && value2 == o.value2 && text1 == o.text1 && fileId == o.fileId &&
           text3 == o.text3 && items == o.items && jids == o.jids;
  }

  int32_t kind = -1;  // -1 none; the messenger handles 0 to 3
  int32_t value1 = 0;
  int32_t value2 = 0;
  Hux::CStringW text1;
  Hux::CStringW fileId;
  Hux::CStringW text3;
  std::vector<Hux::CStringW> items;
  std::set<Hux::CStringW> jids;
};

struct CodeAndString {
  int32_t code = -1;
  Hux::CStringW text;

  bool IsValid() const { return code != -1 && !text.IsEmpty(); }
  bool operator==(const CodeAndString&) const = default;
};

struct CodeAndNarrowString {
  int32_t code = -1;
  Hux::CStringA text;

  bool IsValid() const { return code != -1 && !text.IsEmpty(); }
  bool operator==(const CodeAndNarrowString&) const = default;
};
using LinkPreviewRecord = CodeAndNarrowString;

// Replacement of a stored message's text and extension items.
struct MessageUpdateParam {
  Hux::CStringW messageId;
  Hux::CStringW newText;
  Hux::CStringW text3;
  std::vector<MessageExtensionItem> extensionItems;
  std::vector<Hux::CStringW> mentions;
  Hux::CStringW sessionId;
  Hux::CStringW senderJid;
  Hux::CStringW senderResource;
  Hux::CStringW text9;
  Hux::CStringW text10;
  Hux::CStringW text11;

  bool IsValid() const { return !messageId.IsEmpty() && !newText.IsEmpty(); }
  bool operator==(const MessageUpdateParam&) const = default;
};

// Filled by the client from the history envelope of a fed stanza.
struct HistoryBatchParam {
  static constexpr int32_t kLive = 1;
  static constexpr int32_t kHistory = 2;

  int32_t code = kLive;
  std::string messageId;
  std::string requestId;
  int32_t requestType = 0;
  int64_t requestOption = 0;
  int32_t lastInBatch = 0;
  bool operator==(const HistoryBatchParam&) const = default;
};

struct StringListPair {
  Hux::CStringW text;
  std::vector<Hux::CStringW> list;
  bool operator==(const StringListPair&) const = default;
};

}  // namespace qvx_xmpp
