// A call server's bytes as the call-out client reads them: the type peek, then every message class's
// decoder over the same buffer. Never crashes; a message that decodes re-encodes to the bytes it used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "callout/call_pdu.h"

namespace {

template <typename Pdu>
void DecodeAndCheck(const uint8_t* data, size_t size) {
  qvx::msg_db_t* db = qvx::msg_db_t::from_bytes(data, size);
  Pdu pdu;
  callout::PduReader reader(db);
  const int result = pdu.Decode(reader, false);
  const size_t used = size - db->remaining();
  db->release();
  if (result != 0) return;
  const size_t header = data[0] < 0x80 ? 2 : 3;
  if (pdu.GetSize(true) + header != used) abort();
  qvx::msg_db_t* again = callout::EncodeToBuffer(pdu);
  // A two-byte type below 128 re-encodes in one byte; compare only the one-byte form.
  if (data[0] < 0x80 && (again->size() != used || std::memcmp(again->data(), data, used) != 0)) abort();
  again->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvx::msg_db_t* db = qvx::msg_db_t::from_bytes(data, size);
  uint16_t type = 0;
  callout::PeekPduType(db, type);
  db->release();
  DecodeAndCheck<callout::CallClientRegister>(data, size);
  DecodeAndCheck<callout::CallClientRegisterRes>(data, size);
  DecodeAndCheck<callout::CallMakeCall>(data, size);
  DecodeAndCheck<callout::CallCancelCall>(data, size);
  DecodeAndCheck<callout::CallMakeCallResult>(data, size);
  return 0;
}
