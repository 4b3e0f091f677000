#pragma once
// The host program's UI: one output line per call, `ui <event> <param>` for the numbered UI events and
// `ui.<operation> <args>` for every other operation. Every call answers 0.

#include <iosfwd>
#include <mutex>

#include "hux/export.h"
#include "ui/ui_sink_to_text.h"

namespace Hux {

class HUX_API PrintingUISink : public UISinkToText {
 public:
  // `out` must outlive the sink.
  explicit PrintingUISink(std::ostream& out);
  ~PrintingUISink() override;

  intptr_t OnUICall(const UICall& call) override;

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace Hux
