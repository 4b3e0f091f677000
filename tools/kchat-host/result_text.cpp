/*
 * Turns numeric result codes into the words a command prints. CauseOf searches the table by family
 * and code, ErrorText wraps the cause it finds, and RefusalText and CodeResult put the leading 0
 * or 1 in front. Those two differ in what code 0 means, so the caller must know whether its
 * operation was already refused or is still to be judged by the code.
 */
#include "tools/kchat-host/result_text.h"

#include <iterator>

namespace {

// A number means something else in each family: 5 is "not signed in" for kMeeting but "bad
// request" for kChat, so rows are told apart by both fields. A second row with the same pair would
// never be found, as the search stops at the first. kGroup has no row here, and neither has code
// 0.
const std::vector<ResultCode> kCodes = {
    {CodeFamily::kLogin, 1,
     "no web-service module: start the host with --ws-script FILE (docs/host.md shows one under \"A local chat "
     "server\"; tools/scripts/signin.json is another)"},
    {CodeFamily::kLogin, 4, "no saved sign-in token"},
    {CodeFamily::kLogin, 6, "empty e-mail address"},
    {CodeFamily::kLogin, 11, "the web service refused the request"},
    {CodeFamily::kLogin, 6000, "the sign-in callback was refused"},
    {CodeFamily::kLogin, 6001, "the address's domain may not sign in here"},
    {CodeFamily::kMeeting, 1, "bad meeting number or request"},
    {CodeFamily::kMeeting, 2, "the meeting process could not be launched"},
    {CodeFamily::kMeeting, 5, "not signed in"},
    {CodeFamily::kMeeting, 6, "no meeting running"},
    {CodeFamily::kMeeting, 7, "the meeting manager refused it (another meeting may be starting)"},
    {CodeFamily::kMeeting, 8, "a client upgrade is required first"},
    {CodeFamily::kMeeting, 10, "not supported"},
    {CodeFamily::kMeeting, 14, "the meeting process refused it"},
    {CodeFamily::kSend, 1, "the message could not be stored, or the file service refused its upload"},
    {CodeFamily::kSend, 3, "not a contact or a room of this account"},
    {CodeFamily::kSend, 5, "bad request: no chat named, an empty text or a picture of no known kind"},
    {CodeFamily::kSend, 13, "the chat session is stopping"},
    {CodeFamily::kSend, 20, "empty file"},
    {CodeFamily::kSend, 21, "file larger than 512 MiB"},
    {CodeFamily::kSend, 23, "no such file"},
    {CodeFamily::kSend, 24, "a folder, not a file"},
    {CodeFamily::kSend, 25, "the file cannot be read"},
    {CodeFamily::kSend, 30, "end-to-end encryption is not ready for the chat"},
    {CodeFamily::kSend, 31, "no end-to-end key for the chat"},
    {CodeFamily::kSend, 33, "encryption failed"},
    {CodeFamily::kSend, 37, "the end-to-end key is still being asked for"},
    {CodeFamily::kFile, 1, "the file service refused the request"},
    {CodeFamily::kFile, 3, "no message, or no file service"},
    {CodeFamily::kFile, 5, "no such message or file"},
    {CodeFamily::kFile, 20, "empty file"},
    {CodeFamily::kFile, 21, "file larger than 512 MiB"},
    {CodeFamily::kFile, 22, "not enough disk space"},
    {CodeFamily::kFile, 23, "no such file"},
    {CodeFamily::kFile, 24, "a folder, not a file"},
    {CodeFamily::kFile, 25, "the file cannot be read"},
    {CodeFamily::kFile, 26, "no such folder"},
    {CodeFamily::kFile, 27, "cannot write in the folder"},
    {CodeFamily::kFile, 38, "the encrypted file's key is missing"},
    {CodeFamily::kFile, 39, "the encrypted file's information is missing"},
    {CodeFamily::kChat, 1, "the chat client failed to send the request"},
    {CodeFamily::kChat, 4, "not logged in to the chat server"},
    {CodeFamily::kChat, 5, "bad request"},
    {CodeFamily::kPhone, 1, "no web-service module or no address book"},
    {CodeFamily::kPhone, 12, "the web service did not send the request"},
    {CodeFamily::kChatLogin, 1, "the server refused the password"},
    {CodeFamily::kChatLogin, 2, "no chat server at HOST:PORT (or it closed the connection)"},
    {CodeFamily::kChatLogin, 3, "the certificate of HOST:PORT is not trusted (see --chat-ca)"},
    {CodeFamily::kChatLogin, 16, "the same account signed in elsewhere with this device's name"},
    {CodeFamily::kChatLogin, 18, "HOST:PORT did not answer the login in time"},
    {CodeFamily::kChatLogin, 19, "signed in to HOST:PORT, but the session did not become ready in time"},
};

}  // namespace

// The reference stays valid until the program ends, but the table is filled during static
// initialisation, so another file's static constructor must not rely on it.
const std::vector<ResultCode>& ResultCodes() { return kCodes; }

const std::vector<StateWord>& StateWords() {
  // Copied from the constexpr array on the first call; later calls return the same vector.
  static const std::vector<StateWord> words(std::begin(kStateWords), std::end(kStateWords));
  return words;
}

// The switch has no default, so a compiler can warn when a new family lacks its name; a value
// outside the enum yields an empty string.
const char* CodeFamilyName(CodeFamily family) {
  switch (family) {
    case CodeFamily::kLogin:
      return "login";
    case CodeFamily::kMeeting:
      return "meeting";
    case CodeFamily::kSend:
      return "send";
    case CodeFamily::kFile:
      return "file";
    case CodeFamily::kChat:
      return "chat";
    case CodeFamily::kPhone:
      return "phone";
    case CodeFamily::kGroup:
      return "group";
    case CodeFamily::kChatLogin:
      return "chat-login";
  }
  return "";
}

// Returns a string literal, so the caller neither frees it nor has to copy it.
const char* CauseOf(CodeFamily family, int code) {
  for (const ResultCode& known : kCodes) {
    if (known.family == family && known.code == code) return known.cause;
  }
  return "see the log";
}

// For kSend and 20 this gives "error 20 (empty file)".
std::string ErrorText(CodeFamily family, int code) {
  return "error " + std::to_string(code) + " (" + CauseOf(family, code) + ")";
}

// Call this once the refusal is known: code 0 then means that no reason was given, and the result
// is a bare "0".
std::string RefusalText(CodeFamily family, int code) { return code == 0 ? "0" : "0 " + ErrorText(family, code); }

// Here the code itself decides: 0 gives "1", while kMeeting with 6 gives "0 error 6 (no meeting
// running)". Using RefusalText in its place would print a success as "0".
std::string CodeResult(CodeFamily family, int code) { return code == 0 ? "1" : "0 " + ErrorText(family, code); }
