#include "tools/kchat-host/result_text.h"

namespace {

const std::vector<ResultCode> kCodes = {
    {CodeFamily::kLogin, 1, "no web-service module"},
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
};

const std::vector<StateWord> kStateWords = {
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
    {"reached", "`await`", "what it waited for is there"},
    {"timed out", "`await`", "it did not come within the time given"},
    {"stopped", "`await`", "a signal ended the wait"},
    {"ready", "`picture-preview`", "the preview is downloaded and opened at the path given"},
    {"none", "`picture-preview`, `preview`, `gif info`", "nothing to show for it"},
    {"fetching", "`history`", "fewer are stored than asked for: the next page is asked of the server's archive"},
    {"not fetched", "`history`",
     "fewer are stored and nothing was asked of the archive: not logged in, the chat is not stored here, or it is a "
     "room, whose older messages come with its own catch-up"},
    {"running", "`catch-up`", "the catch-up from the server's archive is under way"},
    {"idle", "`catch-up`", "no catch-up runs; every archived message up to the seconds given is stored"},
    {"never", "`catch-up`, `sessions`", "no catch-up finished yet; no message in the chat"},
    {"renewed", "`e2e-renew`", "the chat's sending key ends now"},
    {"no such session", "`e2e-renew`", "the chat has no end-to-end session"},
    {"requested", "`e2e`", "a session key is asked for"},
    {"has-key", "`e2e`", "the session has its key"},
    {"no-key", "`e2e`", "the session has no key yet"},
    {"no such chat", "`read`, `edit`, `delete-msg`", "no chat of that jid is stored"},
    {"no messenger account", "messenger commands", "not signed in yet"},
    {"unknown", "`idle machine`, the start",
     "the machine's idle time cannot be read (no login session on the system bus)"},
    {"accepted", "`host: invitation`", "the invitee accepted the meeting invitation"},
    {"declined", "`host: invitation`", "the invitee declined it"},
    {"withdrawn", "`host: invitation`", "the inviter took it back"},
    {"notify", "`host: notify`", "the received message is shown as a notification"},
    {"suppress", "`host: notify`", "the notification settings keep it quiet"},
    {"mapped", "`p2p`", "the UPnP mapping test mapped the port"},
    {"yes", "`autosignin`, `contact-query org`",
     "the answer to a question: the stored account signs in by itself; the jid is in the organisation"},
    {"no", "`autosignin`, `contact-query org`", "the answer to a question: it does not; it is not"},
};

}  // namespace

const std::vector<ResultCode>& ResultCodes() { return kCodes; }

const std::vector<StateWord>& StateWords() { return kStateWords; }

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
  }
  return "";
}

const char* CauseOf(CodeFamily family, int code) {
  for (const ResultCode& known : kCodes) {
    if (known.family == family && known.code == code) return known.cause;
  }
  return "see the log";
}

std::string ErrorText(CodeFamily family, int code) {
  return "error " + std::to_string(code) + " (" + CauseOf(family, code) + ")";
}

std::string RefusalText(CodeFamily family, int code) { return code == 0 ? "0" : "0 " + ErrorText(family, code); }

std::string CodeResult(CodeFamily family, int code) { return code == 0 ? "1" : "0 " + ErrorText(family, code); }
