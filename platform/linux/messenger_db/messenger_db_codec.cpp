/*
 * Turns composite message fields into byte strings and back, as 32-bit counts and lengths followed
 * by raw data in the machine's own byte order. Nothing in the bytes names a field, so an encoder
 * and its decoder must visit the fields in the same order. On malformed bytes the list decoders
 * keep the entries read so far, while the E2E decoder drops everything.
 */
#include <cstring>

#include "messenger_db_internal.h"

namespace messenger_db_internal {

namespace {

class Writer {
 public:
  void U32(uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Wide(const Hux::CStringW& s) {
    // The length counts UTF-16 units, not bytes: "ab" is written as the number 2 and then 4 bytes.
    U32(static_cast<uint32_t>(s.str().size()));
    bytes_.append(reinterpret_cast<const char*>(s.c_str()), s.str().size() * sizeof(char16_t));
  }
  void Narrow(const Hux::CStringA& s) {
    U32(static_cast<uint32_t>(s.str().size()));
    bytes_.append(s.c_str(), s.str().size());
  }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Failure is sticky: a read past the end gives zero or an empty string, and so does each later
// read, so a caller can read a whole record and test ok() once.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  uint32_t U32() {
    uint32_t v = 0;
    if (!Need(sizeof v)) return 0;
    std::memcpy(&v, bytes_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  Hux::CStringW Wide() {
    uint32_t units = U32();
    // Checked before the string is allocated, so a corrupt length cannot ask for gigabytes.
    if (!Need(static_cast<size_t>(units) * sizeof(char16_t))) return Hux::CStringW();
    std::u16string s(units, u'\0');
    if (units) std::memcpy(s.data(), bytes_.data() + pos_, units * sizeof(char16_t));
    pos_ += units * sizeof(char16_t);
    return Hux::CStringW(std::move(s));
  }
  Hux::CStringA Narrow() {
    uint32_t size = U32();
    if (!Need(size)) return Hux::CStringA();
    std::string s(bytes_.data() + pos_, size);
    pos_ += size;
    return Hux::CStringA(std::move(s));
  }

 private:
  bool Need(size_t n) {
    // pos_ never passes the end, so this subtraction cannot wrap, where pos_ + n could.
    if (!ok_ || bytes_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string EncodeTexts(const std::set<Hux::CStringW>& texts) {
  Writer w;
  w.U32(static_cast<uint32_t>(texts.size()));
  for (const auto& t : texts) w.Wide(t);
  return w.Take();
}

std::set<Hux::CStringW> DecodeTexts(std::string_view bytes) {
  std::set<Hux::CStringW> out;
  if (bytes.empty()) return out;
  Reader r(bytes);
  uint32_t n = r.U32();
  // n comes from the bytes and may be far too large; the first failed read ends the loop.
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    Hux::CStringW t = r.Wide();
    if (r.ok()) out.insert(std::move(t));
  }
  return out;
}

std::string EncodeExtensionItems(const std::vector<MessageExtensionItem>& items) {
  if (items.empty()) return std::string();
  Writer w;
  w.U32(static_cast<uint32_t>(items.size()));
  for (const auto& item : items) {
    w.I32(item.value1);
    w.I32(item.value2);
    w.I32(item.value3);
    w.I32(item.value4);
    w.Wide(item.text1);
    w.Wide(item.text2);
  }
  return w.Take();
}

std::vector<MessageExtensionItem> DecodeExtensionItems(std::string_view bytes) {
  std::vector<MessageExtensionItem> out;
  if (bytes.empty()) return out;
  Reader r(bytes);
  uint32_t n = r.U32();
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    MessageExtensionItem item;
    item.value1 = r.I32();
    item.value2 = r.I32();
    item.value3 = r.I32();
    item.value4 = r.I32();
    item.text1 = r.Wide();
    item.text2 = r.Wide();
    if (r.ok()) out.push_back(std::move(item));
  }
  return out;
}

std::string EncodeE2EInfo(const MessageE2EInfo& info) {
  if (info == MessageE2EInfo()) return std::string();
  Writer w;
  w.Wide(info.key_id);
  // No count is written: the decoder reads as many texts as a default MessageE2EInfo holds, so one
  // more text there would make older bytes decode to an empty info.
  for (const auto& t : info.texts) w.Narrow(t);
  return w.Take();
}

MessageE2EInfo DecodeE2EInfo(std::string_view bytes) {
  MessageE2EInfo info;
  if (bytes.empty()) return info;
  Reader r(bytes);
  info.key_id = r.Wide();
  for (auto& t : info.texts) t = r.Narrow();
  return r.ok() ? info : MessageE2EInfo();
}

}  // namespace messenger_db_internal
