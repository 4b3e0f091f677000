/*
 * Converts P2P messages between P2P_Message fields and datagram bytes. A message is a header with
 * type, attribute length and transaction id, followed by attributes of type, length and value,
 * with numbers high byte first. Parse walks the attributes and lets ReadAttribute check and store
 * each known one; Write puts out the fields whose has-flag is set. The flags therefore tell a
 * caller what arrived and decide what is sent.
 */
#include "maintenance/p2plib/nat_message.h"

#include <cstring>

#include "hux/random.h"

namespace p2plib {

namespace {

// Nineteen digits and a zero byte, the same in every message this client sends.
constexpr uint8_t kClientId[kMessageIdSize] = {'3', '1', '4', '1', '5', '9', '2', '6', '5', '3',
                                               '5', '8', '9', '7', '9', '3', '2', '3', '8', 0};

// High byte first: 0x0D, 0x96 gives 0x0D96, which is 3478.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would run
  // into the sign bit at 24.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// The Put functions return the position after what they wrote, so calls can be nested to write
// fields in a row.
uint8_t* Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
  return p + 2;
}
uint8_t* Put32(uint8_t* p, uint32_t v) {
  p = Put16(p, static_cast<uint16_t>(v >> 16));
  return Put16(p, static_cast<uint16_t>(v));
}
uint8_t* PutBytes(uint8_t* p, const void* bytes, size_t n) {
  if (n) std::memcpy(p, bytes, n);
  return p + n;
}

// Needs room for length + 1 bytes, as a zero is added. ReadAttribute keeps the length at 255 or
// less before calling.
template <typename T>
void CopyText(T& into, const uint8_t* value, uint16_t length) {
  std::memcpy(into.text, value, length);
  into.text[length] = 0;
  into.length = length;
}

}  // namespace

// Builds a message to send, with a fresh transaction id and the fixed client id.
P2P_Message::P2P_Message(uint16_t type) : type_(type), hasId_(1) {
  NewTransactionId(transactionId_);
  std::memcpy(id_, kClientId, sizeof(id_));
}

void P2P_Message::NewTransactionId(uint8_t out[kTransactionIdSize]) {
  // Writes four bytes a round, so the id size must be a multiple of 4 or the last round would run
  // past the array.
  for (size_t i = 0; i < kTransactionIdSize; i += 4) {
    uint32_t r = Hux::Random32();
    for (size_t b = 0; b < 4; ++b) out[i + b] = static_cast<uint8_t>(r >> (8 * b));
  }
}

bool P2P_Message::GetMappedAddress(uint16_t& port, uint32_t& address) const {
  if (!hasMappedAddress_) return false;
  port = mappedAddress_.port;
  address = mappedAddress_.address;
  return true;
}

// There is no error result: a datagram of impossible size gives a default message, and a wrong
// length field gives type and transaction id without attributes. After a bad attribute the ones
// read before it are kept, so callers must check the fields they need.
P2P_Message P2P_Message::Parse(const uint8_t* bytes, size_t count) {
  P2P_Message m;
  if (!bytes || count < kMessageHeaderSize || count > kMaxMessageSize) return m;
  m.type_ = Get16(bytes);
  m.attributeLength_ = Get16(bytes + 2);
  std::memcpy(m.transactionId_, bytes + 4, kTransactionIdSize);
  if (count != kMessageHeaderSize + m.attributeLength_) return m;

  const uint8_t* p = bytes + kMessageHeaderSize;
  size_t left = m.attributeLength_;
  while (left > 0) {
    // A header or value running past the datagram is refused before it is read.
    if (left < 4) break;
    uint16_t type = Get16(p);
    uint16_t length = Get16(p + 2);
    // left is at least 4 here, so the subtraction cannot wrap. With 12 bytes left a length of 8
    // just fits and 9 ends the walk.
    if (static_cast<size_t>(length) > left - 4) break;
    const uint8_t* value = p + 4;
    // Unknown types from 0x8000 up are skipped, while unknown ones below that end the walk.
    bool known = type >= 0x0101 && type <= 0x0106;
    if (known) {
      if (!m.ReadAttribute(type, value, length)) break;
    } else if (type < 0x8000) {
      break;
    }
    // Values are not padded: the next attribute starts right after this one's last byte.
    p += 4 + length;
    left -= 4 + static_cast<size_t>(length);
  }
  return m;
}

// Returns false for a wrong size, which ends the walk. A repeated attribute overwrites the earlier
// one.
bool P2P_Message::ReadAttribute(uint16_t type, const uint8_t* value, uint16_t length) {
  switch (type) {
    case 0x0101:
      if (length != kMessageIdSize) return false;
      std::memcpy(id_, value, kMessageIdSize);
      hasId_ = 1;
      return true;
    case 0x0102:
      // Two bytes of number and two single bytes come first, so 5 to 259 leaves 1 to 255 bytes of
      // text.
      if (length <= 4 || length >= 260) return false;
      errorValue_.number = Get16(value);
      errorValue_.first = value[2];
      errorValue_.second = value[3];
      CopyText(errorValue_, value + 4, static_cast<uint16_t>(length - 4));
      hasErrorValue_ = 1;
      return true;
    case 0x0103:
      // One kept byte, one family byte, two of port and four of address make 8; only family 1 is
      // taken.
      if (length != 8 || value[1] != 1) return false;
      mappedAddress_.kept = value[0];
      mappedAddress_.family = value[1];
      mappedAddress_.port = Get16(value + 2);
      mappedAddress_.address = Get32(value + 4);
      hasMappedAddress_ = 1;
      return true;
    case 0x0104:
    case 0x0105:
      if (length > 255) return false;
      CopyText(type == 0x0104 ? textA_ : textB_, value, length);
      (type == 0x0104 ? hasTextA_ : hasTextB_) = 1;
      return true;
    case 0x0106:
      if (length != 4) return false;
      number_ = Get32(value);
      hasNumber_ = 1;
      return true;
  }
  return false;
}

// The buffer's size is not passed in, so the caller must provide room for the largest message.
size_t P2P_Message::Write(uint8_t* buffer) const {
  uint8_t* p = Put16(buffer, type_);
  // Holds the place of the attribute length, which is known only at the end.
  p = Put16(p, 0);
  p = PutBytes(p, transactionId_, kTransactionIdSize);
  if (hasId_) {
    p = Put16(Put16(p, 0x0101), kMessageIdSize);
    p = PutBytes(p, id_, kMessageIdSize);
  }
  if (hasMappedAddress_) {
    p = Put16(Put16(p, 0x0103), 8);
    *p++ = mappedAddress_.kept;
    *p++ = 1;
    p = Put32(Put16(p, mappedAddress_.port), mappedAddress_.address);
  }
  // Text lengths are kept below 256 however a field was set, so the message stays inside the buffer.
  if (hasErrorValue_) {
    uint16_t n = errorValue_.length > 255 ? 255 : errorValue_.length;
    p = Put16(Put16(p, 0x0102), static_cast<uint16_t>(4 + n));
    p = Put16(p, errorValue_.number);
    *p++ = errorValue_.first;
    *p++ = errorValue_.second;
    p = PutBytes(p, errorValue_.text, n);
  }
  const Text* texts[2] = {hasTextA_ ? &textA_ : nullptr, hasTextB_ ? &textB_ : nullptr};
  for (int i = 0; i < 2; ++i) {
    if (!texts[i]) continue;
    uint16_t n = texts[i]->length > 255 ? 255 : texts[i]->length;
    p = Put16(Put16(p, static_cast<uint16_t>(0x0104 + i)), n);
    p = PutBytes(p, texts[i]->text, n);
  }
  if (hasNumber_) p = Put32(Put16(Put16(p, 0x0106), 4), number_);
  size_t total = static_cast<size_t>(p - buffer);
  // Counts the bytes after the header, the value Parse compares with the datagram's size.
  Put16(buffer + 2, static_cast<uint16_t>(total - kMessageHeaderSize));
  return total;
}

}  // namespace p2plib
