#pragma once
// Sections and keys of the stored records that the meeting process and its manager both read.

#include "hux/prop_sections.h"

inline constexpr const char16_t* kSectionKeluChat = Hux::kPropSectionKeluChat;
inline constexpr char16_t kSectionConfAgent[] = u"lcp.record.section.confagent";
inline constexpr char16_t kSectionPT[] = u"lcp.record.section.pt";
inline constexpr char16_t kKeyMuteAudio[] = u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO";
inline constexpr char16_t kKeyMuteVideo[] = u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO";
