// An invitation record as a peer's chat message carries it. Never crashes; a record that parses
// builds a text that parses back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qv_webservice/channel_message_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChannelMessageRecord r;
  if (!r.Parse(Hux::CStringA(std::string_view(reinterpret_cast<const char*>(data), size)))) return 0;
  Hux::CStringA built;
  r.Build(built);
  ChannelMessageRecord back;
  if (!back.Parse(built)) abort();
  Hux::CStringA again;
  back.Build(again);
  if (again != built || back.id != r.id || back.meetingNumber != r.meetingNumber || back.type != r.type ||
      back.sequence != r.sequence)
    abort();
  return 0;
}
