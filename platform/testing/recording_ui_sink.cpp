/*
 * Stores each UI call, answers it from a table set per operation, and renders the stored calls as
 * text for comparison.
 */
#include "recording_ui_sink.h"

namespace hux_test {

RecordingUISink::RecordingUISink() = default;
RecordingUISink::~RecordingUISink() = default;

intptr_t RecordingUISink::OnUICall(const Hux::UICall& call) {
  // Recorded before the lookup, so calls without a set answer are kept too.
  calls_.push_back(call);
  auto it = answers_.find(call.op);
  return it == answers_.end() ? 0 : it->second;
}

std::vector<std::string> RecordingUISink::Lines() const {
  std::vector<std::string> lines;
  for (const auto& c : calls_) lines.push_back(c.args.empty() ? c.op : c.op + " " + c.args);
  return lines;
}

std::vector<std::string> RecordingUISink::ArgsOf(const std::string& op) const {
  std::vector<std::string> args;
  for (const auto& c : calls_) {
    // Empty args are kept, so the result has one element per matching call.
    if (c.op == op) args.push_back(c.args);
  }
  return args;
}

}  // namespace hux_test
