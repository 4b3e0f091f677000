#pragma once
// The messenger's in-memory GIF description and its conversions to and from the GIF part of a chat
// message record.

#include <array>
#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

struct GiphyInfo {
  struct Rendition {
    Hux::CStringW url;
    int64_t size = 0;
    bool operator==(const Rendition&) const = default;
  };

  // Copies id, second text and URLs; sizes are parsed from decimal (0 when not a number); the tag
  // text is split at "," without empty items.
  static bool FromGiphyParam(const qvx_xmpp::GiphyParam* param, GiphyInfo* info);

  bool operator==(const GiphyInfo&) const = default;

  Hux::CStringW gifId;
  Hux::CStringW secondText;
  Hux::CStringW text3;
  std::array<Rendition, 3> renditions;
  Hux::CStringW text4;
  std::vector<Hux::CStringW> tags;
};

// The GIF part for a send: nothing is written when the GIF id is empty.
void GiphyParamFromInfo(const GiphyInfo& info, qvx_xmpp::GiphyParam* param);

std::vector<Hux::CStringW> SplitCommaList(const Hux::CStringW& text);
Hux::CStringW JoinWithCommas(const std::vector<Hux::CStringW>& items);

}  // namespace ns_kelu_messager
