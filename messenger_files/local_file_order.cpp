/*
 * Reduces a file to a rank and a time, then orders files by that pair, by map key and last by
 * address.
 */
#include "messenger_files/local_file_order.h"

#include <functional>

#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {

NewestKey NewestKeyOf(IKeluFile* file) {
  if (!file) return {};
  IKeluFileShareInfo* info = file->GetShareInfo();
  if (!info) return {2, file->GetFileTime()};
  IKeluShareAction* earliest = info->GetEarliestAction();
  if (!earliest) return {1, 0};
  return {2, earliest->GetShareTime()};
}

bool IsNewer(const NewestKey& a, const NewestKey& b) {
  if (a.rank != b.rank) return a.rank > b.rank;
  // Times count between dated files only; two keys of any other equal rank tie, leaving the map
  // key to decide.
  return a.rank == 2 && a.time > b.time;
}

bool FileOrderIndex::Before::operator()(const Item& a, const Item& b) const {
  if (IsNewer(a.order, b.order)) return true;
  if (IsNewer(b.order, a.order)) return false;
  if (*a.key != *b.key) return *a.key < *b.key;
  // Keeps two files held under equal keys in different sessions as separate items of the set.
  return std::less<const IKeluFile*>()(a.file, b.file);
}

}  // namespace ns_kelu_messager
