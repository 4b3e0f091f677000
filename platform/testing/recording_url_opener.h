#pragma once
// Records the links handed to the desktop instead of opening them; installed for its lifetime.

#include <string>
#include <vector>

#include "hux/url_open.h"

namespace hux_test {

class RecordingURLOpener : public Hux::IURLOpener {
 public:
  RecordingURLOpener() { Hux::HostInstallURLOpener(this); }
  ~RecordingURLOpener() override { Hux::HostInstallURLOpener(nullptr); }
  int Open(const std::string& url) override {
    opened.push_back(url);
    return answer;
  }
  std::vector<std::string> opened;
  int answer = 1;
};

}  // namespace hux_test
