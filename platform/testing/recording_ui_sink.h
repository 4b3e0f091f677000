#pragma once
// Records every UI call (event sink, partner interface, UI provider) in order as {operation, args as text}.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/ui_sink_to_text.h"

namespace hux_test {

class RecordingUISink : public Hux::UISinkToText {
 public:
  RecordingUISink();
  ~RecordingUISink() override;

  intptr_t OnUICall(const Hux::UICall& call) override;

  // What the operation answers from now on (0 unless set).
  void SetAnswer(const std::string& op, intptr_t answer) { answers_[op] = answer; }

  const std::vector<Hux::UICall>& calls() const { return calls_; }
  // Each call as "op args" (or "op" alone), in order.
  std::vector<std::string> Lines() const;
  // Lines of one operation only, as its args.
  std::vector<std::string> ArgsOf(const std::string& op) const;
  void Clear() { calls_.clear(); }

 private:
  std::vector<Hux::UICall> calls_;
  std::map<std::string, intptr_t> answers_;
};

}  // namespace hux_test
