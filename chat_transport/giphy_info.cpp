/*
 * Converts GIF descriptions between the messenger's form and the message record, in both
 * directions. Tags change between a list and comma-separated text, and sizes between integers and
 * decimal text; text3 and text4 take no part.
 */
#include "chat_transport/giphy_info.h"

#include "hux/number.h"
#include "messenger_store/text_split.h"

namespace ns_kelu_messager {

std::vector<Hux::CStringW> SplitCommaList(const Hux::CStringW& text) { return SplitNonEmpty(text, u',', false); }

// The items "a" and "b" give "a,b"; an item that itself contains a comma comes back as two after
// SplitCommaList.
Hux::CStringW JoinWithCommas(const std::vector<Hux::CStringW>& items) {
  Hux::CStringW out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += u",";
    out += items[i];
  }
  return out;
}

bool GiphyInfo::FromGiphyParam(const qvx_xmpp::GiphyParam* param, GiphyInfo* info) {
  if (!param || !info) return false;
  info->gifId = param->gifId;
  info->secondText = param->secondText;
  for (size_t i = 0; i < info->renditions.size(); ++i) {
    info->renditions[i].url = param->renditions[i].url;
    int64_t size = 0;
    // The fallback to 0 also discards anything a failed parse may have written.
    info->renditions[i].size = Hux::StringToInt64(param->renditions[i].size, &size) ? size : 0;
  }
  info->tags = SplitCommaList(param->tags);
  return true;
}

void GiphyParamFromInfo(const GiphyInfo& info, qvx_xmpp::GiphyParam* param) {
  if (!param || info.gifId.IsEmpty()) return;
  param->gifId = info.gifId;
  param->secondText = info.secondText;
  for (size_t i = 0; i < info.renditions.size(); ++i) {
    param->renditions[i].url = info.renditions[i].url;
    param->renditions[i].size = Hux::CStringA(std::to_string(info.renditions[i].size).c_str());
  }
  param->tags = JoinWithCommas(info.tags);
}

}  // namespace ns_kelu_messager
