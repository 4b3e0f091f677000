#pragma once
// Typed host messages: a numbered message whose payload is a list of named, typed fields.
//
// Payload layout, repeated until the end: [u8 type][u16 name length][name bytes][value], all little-endian.
// Values: u32, i32, i64; wide text = u32 unit count + UTF-16LE units; 8-bit text = u32 length + bytes.
//
// A message class is one table line:
//   HUX_MB_MESSAGE(NotifyAppEvent, 20006, (EventID, UInt), (Param, Wide))
// gives `CQVMBMessage_NotifyAppEvent` with Get_EventID/Set_EventID, Get_Param/Set_Param, ParseMsg, FlattenToMsg,
// kMsgNumber and kArchiveName. Field kinds: UInt, Int, Int64, Wide, Narrow.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// Bigger payloads are refused by both the writer and the parser.
inline constexpr size_t kHuxMaxPayloadBytes = 16u * 1024u * 1024u;

struct HUX_API HuxMQ_Msg {
  uint32_t number = 0;
  CStringA archive_name;
  std::vector<uint8_t> payload;
};

enum class HuxFieldType : uint8_t { kUInt = 1, kInt = 2, kInt64 = 3, kWide = 4, kNarrow = 5 };

// Alternatives in the order of HuxFieldType.
using HuxFieldValue = std::variant<uint32_t, int32_t, int64_t, CStringW, CStringA>;

HUX_API HuxFieldType TypeOfValue(const HuxFieldValue& value);

class HUX_API HuxFieldWriter {
 public:
  explicit HuxFieldWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Each returns false (and writes nothing) when the name is longer than 65535 bytes or the payload would pass
  // kHuxMaxPayloadBytes; a failure sticks.
  bool WriteUInt(std::string_view name, uint32_t value);
  bool WriteInt(std::string_view name, int32_t value);
  bool WriteInt64(std::string_view name, int64_t value);
  bool WriteWide(std::string_view name, const CStringW& value);
  bool WriteNarrow(std::string_view name, const CStringA& value);
  bool Write(std::string_view name, const HuxFieldValue& value);
  // Kind is one of the mb_field kinds below.
  template <typename Kind>
  bool WriteTyped(std::string_view name, const typename Kind::value_type& value) {
    if constexpr (Kind::kType == HuxFieldType::kUInt) return WriteUInt(name, value);
    if constexpr (Kind::kType == HuxFieldType::kInt) return WriteInt(name, value);
    if constexpr (Kind::kType == HuxFieldType::kInt64) return WriteInt64(name, value);
    if constexpr (Kind::kType == HuxFieldType::kWide) return WriteWide(name, value);
    if constexpr (Kind::kType == HuxFieldType::kNarrow) return WriteNarrow(name, value);
  }

  bool ok() const { return ok_; }

 private:
  bool Begin(HuxFieldType type, std::string_view name, size_t value_bytes);

  std::vector<uint8_t>* out_;
  bool ok_ = true;
};

struct HuxField {
  HuxFieldType type = HuxFieldType::kUInt;
  std::string_view name;  // points into the reader's input
  HuxFieldValue value;
};

// Reads fields one by one; every read is bounds-checked against the input.
class HUX_API HuxFieldReader {
 public:
  HuxFieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // True with the next field; false at the end or on bad input (then failed() is true).
  bool Next(HuxField* field);
  bool failed() const { return failed_; }
  bool at_end() const { return pos_ == size_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  bool Take(size_t n, const uint8_t** p);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Base of every typed message class.
class HUX_API CHuxMBMessage {
 public:
  virtual ~CHuxMBMessage();

  virtual uint32_t GetMsgNumber() const = 0;
  virtual const char* GetArchiveName() const = 0;

  // Fills the fields from the message. Fails, changing nothing, when the archive name differs, the payload is
  // truncated or malformed or larger than kHuxMaxPayloadBytes, or a known field has another type. Fields absent
  // from the message keep their values; unknown fields are skipped.
  bool ParseMsg(const HuxMQ_Msg& msg);
  // Writes number, archive name and fields into `out`. False when the archive name is empty or a field cannot be
  // written; `out` is then left as it was.
  bool FlattenToMsg(HuxMQ_Msg& out) const;
  // The same into a new message carrying `number`, or the class's own number when `number` is -1.
  std::unique_ptr<HuxMQ_Msg> Flatten(int64_t number = -1) const;

  virtual bool WriteFields(HuxFieldWriter& writer) const = 0;

 protected:
  // The declared type of a known field, or null for an unknown name.
  virtual const HuxFieldType* FieldType(std::string_view name) const = 0;
  virtual void AssignField(std::string_view name, const HuxFieldValue& value) = 0;
};

// An archive being filled under a name, flattened into a numbered message.
class HUX_API CHuxArchiveObjHelper {
 public:
  explicit CHuxArchiveObjHelper(const char* archive_name) : name_(archive_name) {}
  CHuxArchiveObjHelper(const CHuxArchiveObjHelper&) = delete;
  CHuxArchiveObjHelper& operator=(const CHuxArchiveObjHelper&) = delete;
  const CStringA& GetArchiveName() const { return name_; }
  HuxFieldWriter& GetWriter() { return writer_; }
  const std::vector<uint8_t>& GetPayload() const { return payload_; }
  bool WritesOk() const { return writer_.ok(); }

 private:
  CStringA name_;
  std::vector<uint8_t> payload_;
  HuxFieldWriter writer_{&payload_};
};

class HUX_API CHuxMessageHelper {
 public:
  // Null when the archive has no name or a write into it failed.
  static std::unique_ptr<HuxMQ_Msg> FlatternToMsg(const CHuxArchiveObjHelper& archive, uint32_t number);
};

// Field kinds of the message table.
namespace mb_field {
struct UInt {
  using value_type = uint32_t;
  static constexpr HuxFieldType kType = HuxFieldType::kUInt;
};
struct Int {
  using value_type = int32_t;
  static constexpr HuxFieldType kType = HuxFieldType::kInt;
};
struct Int64 {
  using value_type = int64_t;
  static constexpr HuxFieldType kType = HuxFieldType::kInt64;
};
struct Wide {
  using value_type = CStringW;
  static constexpr HuxFieldType kType = HuxFieldType::kWide;
};
struct Narrow {
  using value_type = CStringA;
  static constexpr HuxFieldType kType = HuxFieldType::kNarrow;
};
}  // namespace mb_field

}  // namespace Hux

// --- Table macro -------------------------------------------------------------------------------------------------

#define HUX_MB_PARENS ()
#define HUX_MB_EXPAND(...) HUX_MB_EXPAND3(HUX_MB_EXPAND3(HUX_MB_EXPAND3(HUX_MB_EXPAND3(__VA_ARGS__))))
#define HUX_MB_EXPAND3(...) HUX_MB_EXPAND2(HUX_MB_EXPAND2(HUX_MB_EXPAND2(HUX_MB_EXPAND2(__VA_ARGS__))))
#define HUX_MB_EXPAND2(...) HUX_MB_EXPAND1(HUX_MB_EXPAND1(HUX_MB_EXPAND1(HUX_MB_EXPAND1(__VA_ARGS__))))
#define HUX_MB_EXPAND1(...) __VA_ARGS__
#define HUX_MB_FOR_EACH(m, ...) __VA_OPT__(HUX_MB_EXPAND(HUX_MB_FOR_EACH_STEP(m, __VA_ARGS__)))
#define HUX_MB_FOR_EACH_STEP(m, first, ...) m first __VA_OPT__(HUX_MB_FOR_EACH_AGAIN HUX_MB_PARENS(m, __VA_ARGS__))
#define HUX_MB_FOR_EACH_AGAIN() HUX_MB_FOR_EACH_STEP

#define HUX_MB_ACCESSORS(name, kind)                                               \
  const ::Hux::mb_field::kind::value_type& Get_##name() const { return m_##name; } \
  void Set_##name(const ::Hux::mb_field::kind::value_type& value) { m_##name = value; }
#define HUX_MB_MEMBER(name, kind) ::Hux::mb_field::kind::value_type m_##name{};
#define HUX_MB_WRITE(name, kind) &&writer.WriteTyped<::Hux::mb_field::kind>(#name, m_##name)
#define HUX_MB_TYPE_OF(name, kind)                                             \
  if (field == #name) {                                                        \
    static constexpr ::Hux::HuxFieldType kType = ::Hux::mb_field::kind::kType; \
    return &kType;                                                             \
  }
#define HUX_MB_ASSIGN(name, kind)                                  \
  if (field == #name) {                                            \
    m_##name = std::get<::Hux::mb_field::kind::value_type>(value); \
    return;                                                        \
  }

#define HUX_MB_MESSAGE(Name, Number, ...)                                                          \
  class CQVMBMessage_##Name : public ::Hux::CHuxMBMessage {                                        \
   public:                                                                                         \
    static constexpr uint32_t kMsgNumber = (Number);                                               \
    static constexpr const char* kArchiveName = #Name;                                             \
    uint32_t GetMsgNumber() const override { return kMsgNumber; }                                  \
    const char* GetArchiveName() const override { return kArchiveName; }                           \
    HUX_MB_FOR_EACH(HUX_MB_ACCESSORS, __VA_ARGS__)                                                 \
    bool WriteFields([[maybe_unused]] ::Hux::HuxFieldWriter& writer) const override {              \
      return true HUX_MB_FOR_EACH(HUX_MB_WRITE, __VA_ARGS__);                                      \
    }                                                                                              \
                                                                                                   \
   protected:                                                                                      \
    const ::Hux::HuxFieldType* FieldType([[maybe_unused]] std::string_view field) const override { \
      HUX_MB_FOR_EACH(HUX_MB_TYPE_OF, __VA_ARGS__)                                                 \
      return nullptr;                                                                              \
    }                                                                                              \
    void AssignField([[maybe_unused]] std::string_view field,                                      \
                     [[maybe_unused]] const ::Hux::HuxFieldValue& value) override {                \
      HUX_MB_FOR_EACH(HUX_MB_ASSIGN, __VA_ARGS__)                                                  \
    }                                                                                              \
                                                                                                   \
   private:                                                                                        \
    HUX_MB_FOR_EACH(HUX_MB_MEMBER, __VA_ARGS__)                                                    \
  };
