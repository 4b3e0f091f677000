/*
 * Turns messages into bytes and back. Encode and Decode handle the type and version header and
 * leave the fields to the message's own body methods. Both rest on a writer or reader that
 * remembers its first error, so errors are checked once at the end. GetSize must match what Encode
 * writes, because EncodeToBuffer reserves exactly that much.
 */
#include "callout/call_pdu.h"

namespace callout {

void PduWriter::Put(const void* p, size_t n) {
  if (error_) return;
  error_ = db_->write(p, n);
}

void PduWriter::I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                        static_cast<uint8_t>(u)};
  Put(b, 4);
}

void PduWriter::Str(const std::string& s) {
  I32(static_cast<int32_t>(s.size()));
  if (!s.empty()) Put(s.data(), s.size());
}

void PduReader::Get(void* p, size_t n) {
  if (error_) return;
  error_ = db_->read(p, n);
}

// On failure v keeps its old value, so a message's defaults survive a short buffer.
void PduReader::I32(int32_t& v) {
  uint8_t b[4] = {};
  Get(b, 4);
  if (error_) return;
  v = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

void PduReader::Str(std::string& s) {
  int32_t count = 0;
  I32(count);
  if (error_ || count == 0) return;
  // A count beyond what the buffer holds is refused before anything is allocated.
  const auto n = static_cast<uint32_t>(count);
  if (n > db_->remaining()) {
    error_ = kErrCountOverRemaining;
    return;
  }
  std::string bytes(n, '\0');
  Get(bytes.data(), n);
  if (!error_) s = std::move(bytes);
}

int CallPDUBase::Encode(PduWriter& w, bool bodyOnly) const {
  if (!bodyOnly) {
    if (type < 128) {
      w.U8(static_cast<uint8_t>(type));
    } else {
      // Types from 128 up take two bytes, with the top bit as marker: 300 becomes 0x81 0x2C, and
      // Decode gets 1 * 256 + 44 = 300.
      w.U8(static_cast<uint8_t>((type >> 8) | 0x80));
      w.U8(static_cast<uint8_t>(type & 0xFF));
    }
    w.U8(version);
  }
  EncodeBody(w);
  return w.error() ? kPduError : 0;
}

int CallPDUBase::Decode(PduReader& r, bool bodyOnly) {
  if (!bodyOnly) {
    uint8_t first = 0;
    r.U8(first);
    if (!r.error()) {
      if (first < 0x80) {
        type = first;
      } else {
        uint8_t second = 0;
        r.U8(second);
        if (!r.error()) type = static_cast<uint16_t>((first & 0x7F) * 256 + second);
      }
    }
    r.U8(version);
  }
  DecodeBody(r);
  return r.error() ? kPduError : 0;
}

size_t CallMakeCall::BodySize() const {
  // 32 is eight four-byte integers: callId, callType, option and five string counts. A field added
  // to EncodeBody must be counted here too.
  return 32 + call.text1.size() + call.text2.size() + call.text3.size() + call.text4.size() + call.text5.size();
}

void CallMakeCall::EncodeBody(PduWriter& w) const {
  w.I32(callId);
  w.I32(call.callType);
  w.Str(call.text1);
  w.Str(call.text2);
  w.Str(call.text3);
  w.Str(call.text4);
  w.Str(call.text5);
  w.I32(call.option);
}

void CallMakeCall::DecodeBody(PduReader& r) {
  r.I32(callId);
  r.I32(call.callType);
  r.Str(call.text1);
  r.Str(call.text2);
  r.Str(call.text3);
  r.Str(call.text4);
  r.Str(call.text5);
  r.I32(call.option);
}

int PeekPduType(const qvx::msg_db_t* db, uint16_t& outType) {
  if (!db) return kErrNoBuffer;
  uint8_t first = 0;
  if (int e = db->peek(0, first)) return e;
  if (first < 0x80) {
    outType = first;
    return 0;
  }
  uint8_t second = 0;
  if (int e = db->peek(1, second)) return e;
  outType = static_cast<uint16_t>((first & 0x7F) * 256 + second);
  return 0;
}

// The caller takes over the buffer and must release it, as the client's send queue does.
qvx::msg_db_t* EncodeToBuffer(const CallPDUBase& pdu) {
  qvx::msg_db_t* db = qvx::msg_db_t::new_instance(pdu.GetSize(false));
  PduWriter writer(db);
  pdu.Encode(writer, false);
  return db;
}

}  // namespace callout
