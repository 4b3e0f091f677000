#pragma once
// What a command prints after "->": 1 (or a count, or an id) for done, 0 for refused, and after a refusal the
// code the module gave with its cause in words, "error <code> (<cause>)". The module's operations answer in
// several code families; each family's codes and causes are listed here once (docs/host.md shows the list).

#include <string>
#include <vector>

enum class CodeFamily {
  kLogin,    // sign-in requests: 0 asked
  kMeeting,  // starting, joining and leaving meetings: 0 handed over
  kSend,     // the messenger's send path: 0 taken
  kFile,     // the messenger's last error after a file operation: 0 none
  kChat,     // requests to the chat client: 0 asked
  kPhone,    // phone-number and address-book requests to the web service: 0 sent
  kGroup,    // a room's creation: 0 asked; an ad-hoc room is refused without a code
};

struct ResultCode {
  CodeFamily family;
  int code;
  const char* cause;
};

// Every code a command can print, with its cause.
const std::vector<ResultCode>& ResultCodes();
// The family's name as docs/host.md's table shows it.
const char* CodeFamilyName(CodeFamily family);
// The code's cause in words; a code the list lacks reads "see the log".
const char* CauseOf(CodeFamily family, int code);
// "error <code> (<cause>)"; a code the list lacks reads "(see the log)".
std::string ErrorText(CodeFamily family, int code);
// A refusal: "0", and "error <code> (<cause>)" after it where the module gave a code.
std::string RefusalText(CodeFamily family, int code);
// For an operation answering a code where 0 is done: "1", else "0 error <code> (<cause>)".
std::string CodeResult(CodeFamily family, int code);

// A word the host prints for the state of what a command looks at, with what it means.
struct StateWord {
  const char* word;
  const char* printedBy;  // the commands or lines that print it
  const char* meaning;
};

// Every state word the host prints (docs/host.md's table repeats the list).
const std::vector<StateWord>& StateWords();
