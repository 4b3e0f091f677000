#pragma once
// The chat server's clock as the client learns it at each login (XEP-0202, asked before the presence so its answer
// comes before the offline messages): every time the client hands on is the server-adjusted now, so live messages,
// acknowledgements and the archive's stamps share one time base whatever this device's clock says.

#include <cstdint>
#include <string>

#include "hux/export.h"

namespace qvx_xmpp {

// The server's time in an entity-time answer: its UTC instant in milliseconds and how fine the answer is (1 when it
// names milliseconds, else 1000, a whole second). False without a readable <time xmlns='urn:xmpp:time'><utc>.
HUX_API bool ReadServerTimeAnswer(const std::string& stanza, int64_t* ms, int64_t* precisionMs);

// How far the server's clock runs ahead of ours (ms, negative: behind), from one answer: the server read `serverMs`
// (true to `precisionMs`) between our `sentMs` and `answeredMs`. 0 when our clock agrees within what the answer
// can tell; else the smallest correction that makes it agree.
HUX_API int64_t ServerClockOffsetMs(int64_t serverMs, int64_t precisionMs, int64_t sentMs, int64_t answeredMs);

}  // namespace qvx_xmpp
