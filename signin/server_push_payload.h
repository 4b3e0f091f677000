#pragma once
// The payloads of the service's server pushes "ProfileAmendment" and "RemoteControlRequestProto": UTF-8
// JSON objects, read strictly and within bounds, written back as pure-ASCII JSON. The crypto service's
// push operations use these on this platform.
//
// A remote-control request:
//   {"kind": 5, "text": "...", "delayed_amendment": {"min_delay": 30, "max_delay": 60,
//    "items": [{"kind": 1, "name": "...", "value": "..."}]}}
// A profile amendment:
//   {"text": "...", "flags": 16, "items": [...as above...],
//    "option_changes": [{"type": 1, "mask": 4096, "set": true}],
//    "schedule_for": [{"user_id": "...", "email": "..."}],
//    "profile": {"user_id": "...", "display_name": "...", "email": "...", "avatar_url": "...",
//                "first_name": "...", "last_name": "..."}}
// Unknown members are ignored; a member of the wrong type, a negative delay or a list over its bound
// refuses the whole payload.

#include "hux/cstring.h"
#include "signin/profile_records.h"

namespace server_push {

constexpr size_t kMaxPayloadBytes = 64 * 1024;
constexpr size_t kMaxListEntries = 1000;
// A delay of up to one day.
constexpr int32_t kMaxDelaySeconds = 86400;

// 1 when the payload was read; the record is written only then.
int ParseRemoteControlRequest(const Hux::CStringA& utf8, RemoteControlRequestInfo& out);
int ParseProfileAmendment(const Hux::CStringA& utf8, ProfileAmendment& out);
// The amendment in the payload form above (only the members the form has).
int FormatProfileAmendment(const ProfileAmendment& amendment, Hux::CStringA& out);

}  // namespace server_push
