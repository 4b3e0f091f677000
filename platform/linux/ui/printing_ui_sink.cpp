/*
 * Prints each UI call as one flushed line on a borrowed stream, under a lock so that lines from
 * several threads do not mix.
 */
#include "ui/printing_ui_sink.h"

#include <ostream>
#include <string>

namespace Hux {

PrintingUISink::PrintingUISink(std::ostream& out) : out_(out) {}
PrintingUISink::~PrintingUISink() = default;

intptr_t PrintingUISink::OnUICall(const UICall& call) {
  std::string line = call.op == "OnPTAppEvent" ? "ui" : "ui." + call.op;
  if (!call.args.empty()) line += " " + call.args;
  std::lock_guard<std::mutex> hold(lock_);
  out_ << line << std::endl;
  return 0;
}

}  // namespace Hux
