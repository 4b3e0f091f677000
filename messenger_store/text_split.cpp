/*
 * Cuts the text at each separator and takes its end as a last one, so "a;;b; " with trimming gives
 * a and b, and an empty text gives nothing.
 */
#include "messenger_store/text_split.h"

namespace ns_kelu_messager {

std::vector<Hux::CStringW> SplitNonEmpty(const Hux::CStringW& text, char16_t separator, bool trim) {
  std::vector<Hux::CStringW> out;
  int start = 0;
  while (start <= text.GetLength()) {
    int end = text.Find(separator, start);
    if (end < 0) end = text.GetLength();
    Hux::CStringW piece = text.Mid(start, end - start);
    if (trim) piece.Trim();
    if (!piece.IsEmpty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

}  // namespace ns_kelu_messager
