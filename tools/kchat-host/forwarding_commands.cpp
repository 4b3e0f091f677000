/*
 * Drives three groups of messenger operations from typed words and prints what they return.
 * RunForwardingCommand first checks that the verb is its own, then that there is a messenger, and
 * only then reads the arguments, so with no account even a malformed line gets the "no messenger
 * account" answer. Each verb's branch parses its words, makes its calls and returns true.
 */
#include "tools/kchat-host/forwarding_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/host_call_record.h"
#include "messenger/messenger.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

using ns_kelu_messager::TextList;

void PrintIds(std::ostream& out, const char* what, const TextList& ids) {
  out << "host: " << what << " ->";
  for (const auto& id : ids) out << " " << ShownText(id);
  out << std::endl;
}

// Parses `count` words in a row, starting at `from`, and stops at the first that is missing or not
// a number. Values before that point are already written, so use the array only after a true
// result.
bool ToInts(const std::vector<std::string>& words, size_t from, int32_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (from + i >= words.size() || !Hux::StringToInt(words[from + i], &values[i])) return false;
  }
  return true;
}

}  // namespace

bool RunForwardingCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& verb = words[0];
  if (verb != "session-order" && verb != "host-call" && verb != "ws-values") return false;
  // Virtual operations only: the module exports no symbols.
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << verb << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  if (verb == "session-order") {
    TextList ids;
    for (size_t i = 1; i < words.size(); ++i) ids.push_back(Hux::FromUtf8(words[i].c_str()));
    TextList order;
    messenger->MergeSessionLists(ids, 0, &order, u"");
    PrintIds(out, "session-order", order);
    TextList contacts;
    messenger->MergeSessionLists2(ids, 0, &contacts, u"");
    PrintIds(out, "contact-order", contacts);
    TextList copy;
    // One slot per query, so the three ways of counting can be compared over the same ids.
    int counts[3] = {0, 0, 0};
    messenger->QueryUnreadOfSessions(ids, &copy, &counts[0]);
    messenger->QueryUnreadOfSessions2(ids, &copy, &counts[1]);
    messenger->QueryUnreadOfSessions3(ids, &copy, &counts[2]);
    out << "host: badges unread " << counts[0] << " sessions " << counts[1] << " with-marks " << counts[2] << std::endl;
    return true;
  }
  if (verb == "host-call") {
    int32_t head[2];
    ns_kelu_messager::HostCallRecord record;
    // Words 1 and 2 are the kind and the value, 3 is the text and 4 to 6 are the record's numbers.
    // "host-call 5 9 hi 1 2 3" gives kind 5, value 9, text "hi" and values 1, 2, 3. The text is a
    // single word, as the count must be exactly 7.
    if (words.size() != 7 || !ToInts(words, 1, head, 2) || !ToInts(words, 4, record.values, 3)) {
      out << UsageLine("host-call") << std::endl;
      return true;
    }
    record.kind = head[0];
    record.text = Hux::FromUtf8(words[3].c_str());
    out << "host: host-call -> " << messenger->ForwardToHostCallAPI(head[1], record) << std::endl;
    return true;
  }
  int32_t value = 0;
  if (words.size() < 3 || !Hux::StringToInt(words[2], &value)) {
    out << UsageLine("ws-values") << std::endl;
    return true;
  }
  const Hux::CStringW text = Hux::FromUtf8(words[1].c_str());
  TextList items;
  for (size_t i = 3; i < words.size(); ++i) items.push_back(Hux::FromUtf8(words[i].c_str()));
  // The presence of items picks the call: "ws-values a 7" goes to WebServiceCall65 with "a" and 7,
  // "ws-values a 7 x y" to WebServiceCall64 with "a", the list x, y and then 7.
  const int result =
      items.empty() ? messenger->WebServiceCall65(text, value) : messenger->WebServiceCall64(text, items, value);
  out << "host: ws-values -> " << result << std::endl;
  return true;
}
