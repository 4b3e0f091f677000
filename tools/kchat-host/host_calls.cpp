/*
 * Adds to, marks and lists the call history from typed words. The manager is fetched first, so
 * without one each form prints the same "no call history" line; after that the word count and the
 * second word choose the action, and anything else gets the usage text.
 */
#include "tools/kchat-host/host_calls.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "sync/call_history_mgr_imp.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

void RunCallsCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // Reached only through the interface's virtual operations: the module exports no symbols.
  ns_kelu_messager::CallHistoryMgr* mgr = api ? api->GetCallHistoryMgr() : nullptr;
  if (!mgr) {
    out << "host: calls -> " << Word("no call history") << std::endl;
    return;
  }
  if (words.size() == 4 && words[1] == "add") {
    int32_t type = 0, status = 0;
    // Both numbers must parse before a record is built, so a bad word adds nothing to the history.
    if (!Hux::StringToInt(words[2], &type) || !Hux::StringToInt(words[3], &status)) {
      out << UsageLine("calls") << std::endl;
      return;
    }
    CallHistoryRecord record;
    record.kind = CallHistoryRecord::kKindGeneratedIdFirst;
    record.type = type;
    record.status = status;
    // No call id is set here, so the id printed next is whatever the record holds after AddCall.
    const int result = mgr->AddCall(record);
    out << "host: calls add -> " << result << " " << ShownText(record.callId) << std::endl;
  } else if (words.size() == 2 && words[1] == "seen") {
    out << "host: calls seen -> " << mgr->MarkMissedCallsSeen() << std::endl;
  } else if (words.size() == 1) {
    std::vector<CallHistoryRecord> calls;
    const int result = mgr->GetAllCalls(calls);
    // The missed total is asked of the manager, while the mark on each line below comes from the
    // record itself.
    out << "host: calls -> " << result << " count=" << calls.size() << " missed=" << mgr->CountMissedCalls()
        << std::endl;
    for (const CallHistoryRecord& c : calls)
      out << "host: call " << ShownText(c.callId) << " kind=" << c.kind << " type=" << c.type << " status=" << c.status
          << (c.IsMissed() ? " missed" : "") << std::endl;
  } else {
    out << UsageLine("calls") << std::endl;
  }
}
