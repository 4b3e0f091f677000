/*
 * Turns messages into a flat byte payload of named, typed fields and back. A field is one type
 * byte, a 2-byte name length, the name and the value, with numbers in little-endian order whatever
 * the host uses. Flatten lets the message write its fields through an archive's HuxFieldWriter and
 * packs the result with a name and number; ParseMsg walks a payload with HuxFieldReader and
 * assigns the fields the message declares. Writer and reader both remember failure, so one bad
 * field spoils the whole payload.
 */
#include "hux/mb_message.h"

#include <cstring>
#include <limits>
#include <utility>

namespace Hux {

namespace {

// The name length is stored in 16 bits, so a longer name could not be represented.
constexpr size_t kMaxNameBytes = std::numeric_limits<uint16_t>::max();

void PutLE(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Depends on the variant listing its alternatives in the order of the HuxFieldType values,
// starting at 1. Reordering either one changes the type byte written.
HuxFieldType TypeOfValue(const HuxFieldValue& value) { return static_cast<HuxFieldType>(value.index() + 1); }

// --- Writer ---

bool HuxFieldWriter::Begin(HuxFieldType type, std::string_view name, size_t value_bytes) {
  // Failure is sticky: after one failed write the later ones are refused too, so a payload with a
  // gap is not continued.
  if (!ok_ || !out_) return ok_ = false;
  // Size of the whole field: a uint32 named "id" needs 1 + 2 + 2 + 4 = 9 bytes.
  size_t need = 1 + 2 + name.size() + value_bytes;
  // The current size is compared with the limit first so that the subtraction cannot wrap.
  // Checking before the first byte is added means a refused field leaves the output as it was.
  if (name.size() > kMaxNameBytes || out_->size() > kHuxMaxPayloadBytes || need > kHuxMaxPayloadBytes - out_->size()) {
    return ok_ = false;
  }
  out_->push_back(static_cast<uint8_t>(type));
  PutLE(out_, name.size(), 2);
  out_->insert(out_->end(), name.begin(), name.end());
  return true;
}

bool HuxFieldWriter::WriteUInt(std::string_view name, uint32_t value) {
  if (!Begin(HuxFieldType::kUInt, name, 4)) return false;
  PutLE(out_, value, 4);
  return true;
}

bool HuxFieldWriter::WriteInt(std::string_view name, int32_t value) {
  if (!Begin(HuxFieldType::kInt, name, 4)) return false;
  PutLE(out_, static_cast<uint32_t>(value), 4);
  return true;
}

bool HuxFieldWriter::WriteInt64(std::string_view name, int64_t value) {
  if (!Begin(HuxFieldType::kInt64, name, 8)) return false;
  PutLE(out_, static_cast<uint64_t>(value), 8);
  return true;
}

bool HuxFieldWriter::WriteWide(std::string_view name, const CStringW& value) {
  const auto& s = value.str();
  // The length is tested before it is doubled, so 2 * size cannot overflow. The stored length
  // counts UTF-16 units, not bytes.
  if (s.size() > kHuxMaxPayloadBytes / 2 || !Begin(HuxFieldType::kWide, name, 4 + 2 * s.size())) return ok_ = false;
  PutLE(out_, s.size(), 4);
  for (char16_t unit : s) PutLE(out_, unit, 2);
  return true;
}

bool HuxFieldWriter::WriteNarrow(std::string_view name, const CStringA& value) {
  const auto& s = value.str();
  if (s.size() > kHuxMaxPayloadBytes || !Begin(HuxFieldType::kNarrow, name, 4 + s.size())) return ok_ = false;
  PutLE(out_, s.size(), 4);
  out_->insert(out_->end(), s.begin(), s.end());
  return true;
}

bool HuxFieldWriter::Write(std::string_view name, const HuxFieldValue& value) {
  switch (TypeOfValue(value)) {
    case HuxFieldType::kUInt:
      return WriteUInt(name, std::get<uint32_t>(value));
    case HuxFieldType::kInt:
      return WriteInt(name, std::get<int32_t>(value));
    case HuxFieldType::kInt64:
      return WriteInt64(name, std::get<int64_t>(value));
    case HuxFieldType::kWide:
      return WriteWide(name, std::get<CStringW>(value));
    case HuxFieldType::kNarrow:
      return WriteNarrow(name, std::get<CStringA>(value));
  }
  // Reached when the type matches no case, as with a variant left without a value, whose index
  // plus one is 0.
  return ok_ = false;
}

// --- Reader ---

bool HuxFieldReader::Take(size_t n, const uint8_t** p) {
  // Comparing with the bytes left, instead of adding n to pos_, avoids overflow for huge lengths;
  // it relies on pos_ not exceeding size_.
  if (n > size_ - pos_) return Fail();
  *p = data_ + pos_;
  pos_ += n;
  return true;
}

// Reads one field and returns false both at the end and on bad data, so the caller must ask
// failed() to tell them apart. After false, the field may be half updated and should not be used.
bool HuxFieldReader::Next(HuxField* field) {
  if (failed_ || pos_ == size_) return false;
  if (!data_) return Fail();
  const uint8_t* p = nullptr;
  if (!Take(3, &p)) return false;
  uint8_t type = p[0];
  size_t name_len = static_cast<size_t>(GetLE(p + 1, 2));
  if (!Take(name_len, &p)) return false;
  // The name is a view into the payload and is valid only as long as that buffer lives.
  field->name = std::string_view(reinterpret_cast<const char*>(p), name_len);
  switch (static_cast<HuxFieldType>(type)) {
    case HuxFieldType::kUInt:
      if (!Take(4, &p)) return false;
      field->value = static_cast<uint32_t>(GetLE(p, 4));
      break;
    case HuxFieldType::kInt:
      if (!Take(4, &p)) return false;
      field->value = static_cast<int32_t>(static_cast<uint32_t>(GetLE(p, 4)));
      break;
    case HuxFieldType::kInt64:
      if (!Take(8, &p)) return false;
      field->value = static_cast<int64_t>(GetLE(p, 8));
      break;
    case HuxFieldType::kWide: {
      if (!Take(4, &p)) return false;
      size_t units = static_cast<size_t>(GetLE(p, 4));
      // Checked against what is left before anything is allocated.
      if (units > (size_ - pos_) / 2) return Fail();
      // Cannot fail after the check above, so its result is not tested. With 7 bytes left, at most
      // 3 units pass.
      Take(2 * units, &p);
      std::u16string text(units, u'\0');
      for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(GetLE(p + 2 * i, 2));
      field->value = CStringW(std::move(text));
      break;
    }
    case HuxFieldType::kNarrow: {
      if (!Take(4, &p)) return false;
      size_t len = static_cast<size_t>(GetLE(p, 4));
      if (!Take(len, &p)) return false;
      field->value = CStringA(std::string(reinterpret_cast<const char*>(p), len));
      break;
    }
    default:
      // An unknown type has no known length, so the rest cannot be read.
      return Fail();
  }
  field->type = static_cast<HuxFieldType>(type);
  return true;
}

// --- Message base ---

CHuxMBMessage::~CHuxMBMessage() = default;

// Works in two passes: fields are read and checked first and assigned only when the whole payload
// is sound, so a rejected message leaves this object unchanged. A declared field absent from the
// payload is not assigned.
bool CHuxMBMessage::ParseMsg(const HuxMQ_Msg& msg) {
  if (msg.archive_name.Compare(GetArchiveName()) != 0) return false;
  if (msg.payload.size() > kHuxMaxPayloadBytes) return false;
  HuxFieldReader reader(msg.payload.data(), msg.payload.size());
  std::vector<HuxField> known;
  HuxField field;
  while (reader.Next(&field)) {
    const HuxFieldType* declared = FieldType(field.name);
    // Undeclared names are skipped, so extra fields of a known type do not cause rejection, while
    // a declared name with another type rejects the message.
    if (!declared) continue;
    if (*declared != field.type) return false;
    known.push_back(std::move(field));
  }
  if (reader.failed()) return false;
  for (const HuxField& f : known) AssignField(f.name, f.value);
  return true;
}

// The output is replaced only on success.
bool CHuxMBMessage::FlattenToMsg(HuxMQ_Msg& out) const {
  std::unique_ptr<HuxMQ_Msg> msg = Flatten(-1);
  if (!msg) return false;
  out = std::move(*msg);
  return true;
}

// Number -1 stands for the message's own number; other values are narrowed to 32 bits. Returns
// null when the archive name is empty or a field could not be written.
std::unique_ptr<HuxMQ_Msg> CHuxMBMessage::Flatten(int64_t number) const {
  CHuxArchiveObjHelper archive(GetArchiveName());
  if (archive.GetArchiveName().IsEmpty()) return nullptr;
  if (!WriteFields(archive.GetWriter())) return nullptr;
  return CHuxMessageHelper::FlatternToMsg(archive, number == -1 ? GetMsgNumber() : static_cast<uint32_t>(number));
}

std::unique_ptr<HuxMQ_Msg> CHuxMessageHelper::FlatternToMsg(const CHuxArchiveObjHelper& archive, uint32_t number) {
  // Checking WritesOk here catches a failed write even when WriteFields itself returned true.
  if (archive.GetArchiveName().IsEmpty() || !archive.WritesOk()) return nullptr;
  auto msg = std::make_unique<HuxMQ_Msg>();
  msg->number = number;
  msg->archive_name = archive.GetArchiveName();
  msg->payload = archive.GetPayload();
  return msg;
}

}  // namespace Hux
