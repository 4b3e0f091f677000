#pragma once
// What a command prints after "->": 1 (or a count, or an id) for done, 0 for refused, and after a refusal the
// code the module gave with its cause in words, "error <code> (<cause>)". The module's operations answer in
// several code families; each family's codes and causes are listed here once (docs/host.md shows the list).

#include <string>
#include <string_view>
#include <vector>

enum class CodeFamily {
  kLogin,      // sign-in requests: 0 asked
  kMeeting,    // starting, joining and leaving meetings: 0 handed over
  kSend,       // the messenger's send path: 0 taken
  kFile,       // the messenger's last error after a file operation: 0 none
  kChat,       // requests to the chat client: 0 asked
  kPhone,      // phone-number and address-book requests to the web service: 0 sent
  kGroup,      // a room's creation: 0 asked; an ad-hoc room is refused without a code
  kChatLogin,  // the chat session's login and link (msg.OnXmppLoggedIn, "host: chat ..." lines): 0 logged in;
               // HOST:PORT in a cause stands for the chat server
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

// Every state word the host prints; docs/host.md's table of state words is this list, row for row.
inline constexpr StateWord kStateWords[] = {
    {"sending", "`send`, `history`", "stored and on its way: the chat server has not acknowledged it yet"},
    {"sent", "`send`, `history`, `host: file`", "the chat server acknowledged it"},
    {"failed", "`send`, `history`, `e2e`, `p2p`",
     "not sent, or given up (`resume <jid> <local id>` sends it again); a session key exchange or a UPnP mapping that "
     "failed"},
    {"not-member", "`send`, `history`", "written to a room the user is no member of: stored, never sent"},
    {"received", "`history`", "a received message (an encrypted one not tried yet)"},
    {"decrypted", "`history`", "a received encrypted message that opened"},
    {"cannot-be-opened", "`history`, `host: received`", "an encrypted message that did not open"},
    {"key-missing", "`history`, `host: received`",
     "an encrypted message whose key is not here now; it opens when the key comes"},
    {"other", "`history`", "a stored state without a word of its own (a notice or a call record)"},
    {"held", "`send`",
     "went out, but the store refused it: held in memory, the chat server's archive brings it at the next login"},
    {"not-stored", "`send`", "nothing stored, so no local id; the cause follows as `error <code> (<cause>)`"},
    {"waiting", "`send`, `picture-preview`",
     "stored, waiting for the chat to sign in again (the reason in brackets); a preview not downloaded yet"},
    {"bad text", "`send`, `send-e2e`, `edit`",
     "the typed text is not UTF-8 (the first byte that is not, in brackets): nothing was stored or sent"},
    {"reached", "`await`", "what it waited for is there"},
    {"timed out", "`await`", "it did not come within the time given"},
    {"stopped", "`await`", "a signal ended the wait"},
    {"bad time", "`await`, `dnd`", "the time given is not of the form in brackets"},
    {"ready", "`picture-preview`", "the preview is downloaded and opened at the path given"},
    {"none", "`picture-preview`, `preview`, `gif info`, `profile`", "nothing to show for it"},
    {"fetching", "`history`", "fewer are stored than asked for: the next page is asked of the server's archive"},
    {"not fetched", "`history`",
     "fewer are stored and nothing was asked of the archive: not logged in, the chat is not stored here, or it is a "
     "room, whose older messages come with its own catch-up"},
    {"no message", "`history`", "no stored message of that row in the chat to page back from"},
    {"no such message", "`download`", "no stored message of that local id in the chat (or no such chat)"},
    {"running", "`catch-up`", "the catch-up from the server's archive is under way"},
    {"idle", "`catch-up`", "no catch-up runs; every archived message up to the seconds given is stored"},
    {"never", "`catch-up`, `sessions`", "no catch-up finished yet; no message in the chat"},
    {"searching", "`rooms`", "after the count: the room search is still under way"},
    {"more", "`rooms`", "after the count: the server has more rooms than listed (a further page)"},
    {"renewed", "`e2e-renew`", "the chat's sending key ends now"},
    {"no such session", "`e2e-renew`", "the chat has no end-to-end session"},
    {"requested", "`e2e`", "a session key is asked for"},
    {"has-key", "`e2e`", "the session has its key"},
    {"no-key", "`e2e`", "the session has no key yet"},
    {"registering", "`e2e-enroll`",
     "the device certificate is issued and handed to the module, which registers it with the service (`e2e` shows the "
     "device's serial once it is done)"},
    {"no certificate", "`e2e-enroll`", "the `--e2e-directory` authority issued no certificate"},
    {"no --e2e-directory", "`e2e-enroll`, `e2e-register`, `e2e-devices`",
     "the host was started without `--e2e-directory DIR`"},
    {"no such chat", "`read`, `edit`, `delete-msg`", "no chat of that jid is stored"},
    {"no such contact group", "`contact-query group`", "no contact group of that name"},
    {"no messenger account", "messenger commands", "not signed in yet"},
    {"no settings", "`notify-settings`, `dnd`, `snooze`, `mute`, `mentions`, `all`",
     "not signed in yet: the notification settings come with the sign-in"},
    {"no file content manager", "`files`, `file-search`, `file-info`",
     "not signed in yet: the file lists come with the sign-in"},
    {"no call history", "`calls`", "not signed in yet: the call history comes with the sign-in"},
    {"no address-book helper", "`phone`", "not signed in yet: the address book comes with the sign-in"},
    {"no sticker manager", "`sticker`, `sticker add`", "not signed in yet: the stickers come with the sign-in"},
    {"no adaptor", "`unread`", "not signed in yet: the unread counts come with the sign-in"},
    {"no application", "`profile`", "the module gave the host no application to ask"},
    {"no browser", "`browser`", "the module has made no browser sign-in (its helper or its browser window) yet"},
    {"bad minutes", "`snooze`", "not a number of minutes from 0 to 10080 (a week)"},
    {"bad entry", "`phone match`", "an entry not of the form in brackets"},
    {"listener set", "`partner-ext 3`", "the partner's sign-on listener is set"},
    {"unknown", "`idle machine`, the start",
     "the machine's idle time cannot be read (no login session on the system bus)"},
    {"accepted", "`host: invitation`", "the invitee accepted the meeting invitation"},
    {"declined", "`host: invitation`", "the invitee declined it"},
    {"withdrawn", "`host: invitation`", "the inviter took it back"},
    {"notify", "`host: notify`", "the received message is shown as a notification"},
    {"suppress", "`host: notify`", "the notification settings keep it quiet"},
    {"mapped", "`p2p`", "the UPnP mapping test mapped the port"},
    {"refused", "`ws file share`", "the web-service stand-in's file service has no such web file to share"},
    {"yes", "`autosignin`, `contact-query org`",
     "the answer to a question: the stored account signs in by itself; the jid is in the organisation"},
    {"no", "`autosignin`, `contact-query org`", "the answer to a question: it does not; it is not"},
};

// The list as a vector, for the tests and the docs' table.
const std::vector<StateWord>& StateWords();

// A state word as the host prints it: a word of the list, or the build fails. Every word a line prints for a
// state goes through this, so the list (and the docs' table made from it) holds every word printed.
consteval const char* Word(std::string_view word) {
  for (const StateWord& listed : kStateWords) {
    if (std::string_view(listed.word) == word) return listed.word;
  }
  throw "not a state word of kStateWords: add it there and to docs/host.md";
}
