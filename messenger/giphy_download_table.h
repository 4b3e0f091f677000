#pragma once
// The running GIF picture downloads, by the download's request id. A second request for the same
// picture joins the running download under a GUID of its own instead of starting another.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct GiphyDownloadRecord {
  struct Waiting {
    Hux::CStringW guid;
    Hux::CStringW ownText;
  };
  Hux::CStringW requestId;
  Hux::CStringW localPath;
  Hux::CStringW url;
  Hux::CStringW ownText;
  Hux::CStringW gifId;
  int32_t large = 0;
  std::vector<Waiting> waiting;
};

class GiphyDownloadTable {
 public:
  // 1 when added; 0 for an empty id or an id already pending (the first entry stays).
  int Add(const Hux::CStringW& requestId, const GiphyDownloadRecord& record);
  // Copies the entry out and erases it; 0 when absent.
  int Take(const Hux::CStringW& requestId, GiphyDownloadRecord* out);
  // 1 when an entry under the id had no waiting request and was erased. Otherwise 0: a GUID waiting on
  // some entry leaves that entry's list; an entry others wait for stays.
  int Forget(const Hux::CStringW& requestId);
  // Appends a new GUID with the text to the first entry of the same picture; 0 when none runs.
  int Join(const Hux::CStringW& gifId, int32_t large, const Hux::CStringW& ownText, Hux::CStringW* guid);
  // The request id of the download of this URL into this path; empty when none runs.
  Hux::CStringW FindByTarget(const Hux::CStringW& url, const Hux::CStringW& localPath) const;
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

 private:
  std::map<Hux::CStringW, GiphyDownloadRecord> entries_;
};

}  // namespace ns_kelu_messager
