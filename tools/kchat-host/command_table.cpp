/*
 * Holds the host's commands as one table that serves both dispatch and documentation. A typed name
 * is looked up among the rows' spellings, and the row found carries the argument pattern, the help
 * text and the function to call. The usage line, the help listing and the Markdown list are built
 * from the same rows, so they follow every change to the table. The small functions above it bring
 * the command modules' differing signatures to one shape and return whether the words were taken.
 * Some rows hold a null function, so a caller must test for that before calling.
 */
#include "tools/kchat-host/command_table.h"

#include <ostream>

#include "tools/kchat-host/active_meeting_commands.h"
#include "tools/kchat-host/browser_commands.h"
#include "tools/kchat-host/chat_commands.h"
#include "tools/kchat-host/clock_commands.h"
#include "tools/kchat-host/command_usage.h"
#include "tools/kchat-host/contact_commands.h"
#include "tools/kchat-host/download_commands.h"
#include "tools/kchat-host/e2e_commands.h"
#include "tools/kchat-host/e2e_directory_commands.h"
#include "tools/kchat-host/files_commands.h"
#include "tools/kchat-host/forwarding_commands.h"
#include "tools/kchat-host/gif_commands.h"
#include "tools/kchat-host/group_commands.h"
#include "tools/kchat-host/host_session.h"
#include "tools/kchat-host/meeting_commands.h"
#include "tools/kchat-host/messenger_commands.h"
#include "tools/kchat-host/notify_commands.h"
#include "tools/kchat-host/p2p_commands.h"
#include "tools/kchat-host/partner_commands.h"
#include "tools/kchat-host/phone_commands.h"
#include "tools/kchat-host/profile_commands.h"
#include "tools/kchat-host/requests_commands.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/send_commands.h"
#include "tools/kchat-host/sticker_commands.h"
#include "tools/kchat-host/subscription_commands.h"
#include "tools/kchat-host/unread_commands.h"

namespace {

using Words = std::vector<std::string>;

// What runs each subject's commands.
bool Session(HostCommandContext& c, const Words& w, const std::string& line) {
  // Goes through the session object and not through c.api, so nothing is tested here for a missing
  // module interface. The words and the line are both handed over, and the session's answer is
  // returned unchanged.
  return c.session.RunSessionCommand(w, line);
}
bool ActiveMeeting(HostCommandContext& c, const Words& w, const std::string& line) {
  // RunMeetingFacadeCommand takes a reference, so the pointer is tested before it is dereferenced.
  // With a null c.api the && stops there: nothing is run or printed, and the command counts as not
  // taken.
  return c.api && RunMeetingFacadeCommand(*c.api, w, line, c.out);
}
// Here c.api is passed on as a pointer, so a null one reaches RunMeetingCommand, unlike in
// ActiveMeeting above. Both subjects can phone someone into a meeting: "dial" and "hangup" come
// here, "callout" and "endcallout" go to ActiveMeeting.
bool Meetings(HostCommandContext& c, const Words& w, const std::string&) { return RunMeetingCommand(c.api, w, c.out); }
// Covers the own presence and work on messages a chat already has, such as "edit" and
// "delete-msg"; new messages go through Send. The line parameter has no name because the function
// called takes the split words alone.
bool Messenger(HostCommandContext& c, const Words& w, const std::string&) {
  return RunMessengerCommand(c.api, w, c.out);
}
// The listings of stored contacts and chats come here, and so does "catch-up", which reports on
// the message archive. A chat's messages are listed by "history", which belongs to Messenger.
bool ChatList(HostCommandContext& c, const Words& w, const std::string&) { return RunChatListCommand(c.api, w, c.out); }
// Passes the line along with the split words, so RunSendCommand has both to read the message text
// from. Encrypted sends have their own names and go to E2E.
bool Send(HostCommandContext& c, const Words& w, const std::string& line) {
  return RunSendCommand(c.api, w, line, c.out);
}
// "e2e-enroll" is routed here although its help asks for --e2e-directory, so the test for a
// directory in E2EDirectory does not cover it. "e2e-register" and "e2e-devices" are the rows that
// pass that test.
bool E2E(HostCommandContext& c, const Words& w, const std::string& line) {
  return RunE2ECommand(c.api, w, line, c.out);
}
// Needs no c.api: the commands run on the directory object that ActiveE2EDirectory() returns,
// which is null when there is none.
bool E2EDirectory(HostCommandContext& c, const Words& w, const std::string&) {
  if (!ActiveE2EDirectory()) {
    // w[0] is the command's own name, so the words must not be empty. For "e2e-devices" the
    // printed line starts with "host: e2e-devices -> ".
    c.out << "host: " << w[0] << " -> " << Word("no --e2e-directory") << std::endl;
    // True although nothing was done: the words were understood and the reason has been printed.
    // False would report them as not taken, as if their form were wrong.
    return true;
  }
  return ActiveE2EDirectory()->RunCommand(w, c.out);
}
// "mute", "mentions" and "all" share one table row and so arrive here alike; w[0] is what tells
// RunNotifyCommand which of them was typed.
bool Notify(HostCommandContext& c, const Words& w, const std::string&) { return RunNotifyCommand(c.api, w, c.out); }
// One row serves all the phone actions, so the action, such as "verify" or "match", is in w[1] and
// has to be told apart by RunPhoneCommand.
bool Phone(HostCommandContext& c, const Words& w, const std::string&) { return RunPhoneCommand(c.api, w, c.out); }
// Lists and searches contacts, rooms and friend requests. Answering a request with "accept" or
// "decline" is routed to Subscription, so a change to how requests work may touch both subjects.
bool Contacts(HostCommandContext& c, const Words& w, const std::string&) { return RunContactCommand(c.api, w, c.out); }
// "accept" and "decline" share a row, as do "favorite" and "unfavorite", so the opposite actions
// differ here in w[0] alone. "idle" comes this way too, though it concerns the user and not a
// contact.
bool Subscription(HostCommandContext& c, const Words& w, const std::string&) {
  return RunSubscriptionCommand(c.api, w, c.out);
}
// Takes the rows "session-order", "host-call" and "ws-values". The "forward" command is not among
// them: it moves a stored file to another chat and is routed to Download.
bool Forwarding(HostCommandContext& c, const Words& w, const std::string&) {
  return RunForwardingCommand(c.api, w, c.out);
}
// The || makes the order matter: RunGifCommand is called only after RunStickerCommand has returned
// false, so words the first one takes never reach the second. "meet" is routed here as well and
// passes through the same two steps. The result is false only when both refuse.
bool Gif(HostCommandContext& c, const Words& w, const std::string& line) {
  // "gif info" and "gif hot" read the GIF cache beside the stickers; "gif search" and "gif send" ask the service.
  return RunStickerCommand(c.api, w, line, c.out) || RunGifCommand(c.api, w, c.out);
}
// Calls the same function as the first half of Gif but has no second try: when RunStickerCommand
// refuses the words, the command is not taken.
bool Sticker(HostCommandContext& c, const Words& w, const std::string& line) {
  return RunStickerCommand(c.api, w, line, c.out);
}
// Covers looking files up, both the cached ones and those on the server. Fetching one, or sharing
// it with a chat, is Download's work, even for a file found here.
bool Files(HostCommandContext& c, const Words& w, const std::string&) { return RunFilesCommand(c.api, w, c.out); }
// Takes "vcards" and "vcard", which differ in where "force" stands: before the jids in the first,
// after the one jid in the second.
bool Requests(HostCommandContext& c, const Words& w, const std::string&) { return RunRequestsCommand(c.api, w, c.out); }
// The bare "unread" and its "mark" and "unmark" forms share one row, so RunUnreadCommand has to
// tell them apart by the words that follow the name.
bool Unread(HostCommandContext& c, const Words& w, const std::string&) { return RunUnreadCommand(c.api, w, c.out); }
// Takes the rows that start with "partner-" except "partner-login", which is a sign-in and runs
// through Session with the other lifecycle commands.
bool Partner(HostCommandContext& c, const Words& w, const std::string&) { return RunPartnerCommand(c.api, w, c.out); }
// Besides the group commands this takes "delete-session", which accepts any chat's jid and not
// just a group's.
bool Groups(HostCommandContext& c, const Words& w, const std::string&) { return RunGroupCommand(c.api, w, c.out); }
// Handles transfers in both directions, since "pause", "resume" and "cancel" apply to uploads as
// well as downloads. It also takes the sharing rows, from "forward" to "web-share".
bool Download(HostCommandContext& c, const Words& w, const std::string&) { return RunDownloadCommand(c.api, w, c.out); }
// Uses neither c.api nor the session, only the words and the output stream, so a missing module
// interface makes no difference to it.
bool P2P(HostCommandContext& c, const Words& w, const std::string&) { return RunP2PCommand(w, c.out); }
// The line goes along with the words, so RunBrowserCommand can use either for an address or a
// title.
bool Browser(HostCommandContext& c, const Words& w, const std::string& line) {
  return RunBrowserCommand(c.api, w, line, c.out);
}
// Takes "profile" and "backgrounds"; the web profile of another user is "user-profile", which goes
// to Subscription.
bool Profile(HostCommandContext& c, const Words& w, const std::string&) { return RunProfileCommand(c.api, w, c.out); }
// Like P2P it does without c.api, so the clock can be set with no module interface at hand.
// "clock-ahead 31536001" is one second past the bound and gives false, while "clock-ahead -3600"
// is taken and puts the wall time an hour back.
bool Clock(HostCommandContext& c, const Words& w, const std::string&) { return RunClockCommand(w, c.out); }
// Read by the input thread; reached here only with words it does not take.
bool InputThread(HostCommandContext&, const Words&, const std::string&) { return false; }

// Each row holds the spellings, the argument pattern (empty when there is none), the help text and
// the function, in that order. Rows are searched and printed in the order they stand here, so
// moving one also moves it in both listings. Keep a spelling in one row only: the search stops at
// the first match, so a second row with it would be listed but not found by it. Write the name in
// the first part alone, because the listings put it before the pattern themselves. A row whose
// function is null needs a caller that handles the name itself.
const std::vector<HostCommand> kCommands = {
    // The application's lifecycle, sign-in and meetings.
    {{"active"}, "", "tells the module the application became active", Session},
    {{"inactive"}, "", "tells the module the application went to the background", Session},
    {{"network"}, "<state> <flag>", "tells the module the network state changed", Session},
    {{"appevent"}, "<id> [text]", "hands the module an application event", Session},
    {{"login"},
     "<email> <password>",
     "signs in by e-mail through the web service (the password is never shown)",
     Session},
    {{"partner-login"},
     "device|user <code>|auto",
     "partner edition sign-in: a meeting-room device, a user's authorisation code, or whichever can sign in by "
     "itself; the device serial comes from libCORVEL.ObtainSN.so in the module's folder or in "
     "--partner-device-dir=DIR after --",
     Session},
    {{"start"}, "", "starts an instant meeting", Session},
    {{"join"}, "<meeting number>", "joins a meeting", Session},
    {{"leave"}, "", "leaves the running meeting", Session},
    {{"state"},
     "",
     "the meeting state (0 none, 1 starting, 2 in the meeting, as UI event 22) and the active meeting's number",
     Session},
    {{"settings"}, "", "the general settings, the idle minutes and the buddy count", Session},
    {{"fileinfo"}, "<path>", "file type, picture size and GIF checks of a local file", Session},
    {{"clock-ahead"},
     "<seconds>",
     "from now on the host's wall clock runs that far ahead of the computer's (negative: behind; at most a year "
     "either way), as when the device's clock is set while the host runs; waits keep their length",
     Clock},
    {{"calls"},
     "[add <type> <status> | seen]",
     "the call history: list it, add a call, mark missed calls seen",
     Session},
    {{"update-check"},
     "",
     "checks for a client update and shows the update state; the upgrade module prints upgrade: lines",
     Session},
    {{"launch"}, "<url>", "runs a launch link: kchat://join?confno=N, a web join link or a sign-in callback", Session},
    {{"meetings"}, "", "the scheduled meetings", Meetings},
    {{"schedule"},
     "<topic> <YYYY-MM-DDTHH:MM> <minutes>",
     "schedules a meeting (UTC; answered by the --ws-script stand-in) and writes its .ics",
     Meetings},
    {{"dial"},
     "<dial string> [<call type 1-3> [<option 0-2>]]",
     "phones someone into the active meeting through its call server (see --callout-server); statuses print as "
     "ui.OnMeetingHelperEvent 8 <code>",
     Meetings},
    {{"hangup"}, "", "ends that call", Meetings},
    {{"dial-status"}, "", "the calling flag, the last status and the meeting's call servers", Meetings},
    {{"meetinginfo"}, "", "the running meeting's information", ActiveMeeting},
    {{"meetinglog"}, "<text>", "adds a line to the meeting log", ActiveMeeting},
    {{"meetingpage"}, "<meeting id> <0-2>", "opens a meeting's page", ActiveMeeting},
    {{"leaveaction"}, "<0|1>", "what leaving a meeting does", ActiveMeeting},
    {{"callout"}, "<number> <name>", "calls a phone into the running meeting", ActiveMeeting},
    {{"endcallout"}, "", "ends that call", ActiveMeeting},
    {{"screenname"}, "[text]", "the device's screen name, set when a text is given", ActiveMeeting},
    {{"autosignin"}, "", "whether the stored account signs in by itself", ActiveMeeting},
    {{"invite"}, "<jid>...", "invites contacts into the running meeting over chat", ActiveMeeting},
    {{"confstatus"},
     "<status>",
     "a conference status for the running, else the preloaded, meeting process (0 when there is neither)",
     ActiveMeeting},
    {{"crash"},
     "",
     "kills the current meeting's process and shows the meeting process started in its place",
     InputThread},
    {{"await"},
     "<state 0-2>|signed-in|chat|update|msg [ms]",
     "holds input until the meeting state is reached, an account is signed in, its chat session is logged in, an "
     "update check settled, or (msg <text>) a received message containing the text printed; default 10000 ms; "
     "the last 1000 texts not yet awaited, up to 1 MiB, are kept for msg",
     nullptr},
    {{"quit"},
     "",
     "gives messages sent and not yet acknowledged by the chat server, and those written while it was away, up to "
     "3 s, then signs out; what is still unacknowledged is listed failed from then on (send it again if the peer "
     "did not get it), and what never went out is stored failed and named on standard error",
     nullptr},
    // Chat.
    {{"presence"}, "<0..4>", "sets the own chat presence: 0 offline, 1 away, 2 busy, 3 available, 4 other", Messenger},
    {{"history"},
     "<jid> [count 1..200] [before <local id>]",
     "the newest stored messages of a chat, or those stored before the message with that local id, with their "
     "states, message ids, \"edited\" and times; with fewer stored, pages back through the server's archive "
     "(msg.OnDataSyncEvent when the page is in)",
     Messenger},
    {{"read"}, "<jid>", "marks the chat read; the read position goes to the server", Messenger},
    {{"edit"},
     "<jid> <message id> <text>",
     "edits the user's own acknowledged text (msg.OnMessageExtensionUpdate)",
     Messenger},
    {{"delete-msg"},
     "<jid> <message id>",
     "deletes the user's message, or any in a group the user owns or administers, for every member "
     "(msg.OnMessageUpdate)",
     Messenger},
    {{"roster"}, "", "the signed-in account's stored contacts with their presence", ChatList},
    {{"sessions"},
     "",
     "the stored chats: id, group flag, unread count, last message time as local time, and a room's name",
     ChatList},
    {{"catch-up"},
     "",
     "the catch-up from the server's message archive after a login: running, the time up to which every archived "
     "message is stored, in seconds, or never",
     ChatList},
    {{"send"},
     "<jid> <text>",
     "sends a chat message; prints its local id and state (sending, sent, failed, not-member), \"- held\" for "
     "a text that went out but the store refused, or \"- not-stored error <code> (<cause>)\"; how it ends prints as "
     "msg.OnMessageSendResult",
     Send},
    {{"sendfile"}, "<jid> <path>", "sends a file; prints whether it was taken, its local id and why not", Send},
    {{"sendpicture"},
     "<jid> <path>",
     "sends a JPEG, PNG or GIF picture; prints whether it was taken, its local id and why not; the receiver's host "
     "downloads it without being asked",
     Send},
    {{"resends"}, "", "the resend queue: messages to send or upload again and pictures or audio to download", Send},
    {{"download"},
     "<jid> <localId> [path]",
     "downloads the file of a stored message of a chat; without a path it goes to the chat's folder, a partial "
     "file resumes; the result prints as msg.OnMessageFileEvent",
     Download},
    {{"pause"}, "<jid> <localId>", "pauses a message's upload or download, keeping its transfer", Download},
    {{"resume"},
     "<jid> <localId>",
     "sends the message again or downloads its file again, from the partial file",
     Download},
    {{"cancel"},
     "<jid> <localId>",
     "cancels a message's transfer: its file ends cancelled, an own message state 6",
     Download},
    {{"forward"},
     "<fromJid> <localId> <toJid>",
     "shares a message's stored file with another chat as a new message",
     Download},
    {{"share"}, "<webFileId> <jid>", "sends a stored file, by its web file id, into a chat", Download},
    {{"file-share"}, "<webFileId> <jid>...", "shares a listed file with chats from the file list", Download},
    {{"unshare"}, "<webFileId> <jid>", "withdraws a listed file's share from a chat", Download},
    {{"web-share"},
     "<url> <path> [register]",
     "the web service's transfer of a URL to a local path, registered with the transfer manager when asked; "
     "registered, its progress prints as host: transfer <request id> <percent>% <bytes>",
     Download},
    {{"e2e"},
     "",
     "the end-to-end context: ready, user, policy, own device and serial, each session's state and key ids, "
     "pending control messages and binds; never a key",
     E2E},
    {{"e2e-enroll"}, "", "with --e2e-directory: a device certificate of the folder's authority, registered", E2E},
    {{"e2e-renew"}, "<jid>", "the chat's sending key ends now: the next send makes and binds a new one", E2E},
    {{"send-e2e"}, "<jid> <text>", "sends encrypted", E2E},
    {{"send-e2e-file"}, "<jid> <path>", "sends a file encrypted whole, its key sealed under the session key", E2E},
    {{"send-e2e-picture"},
     "<jid> <path> [<previewPath>]",
     "sends a picture encrypted, its preview sealed under the session key beside it",
     E2E},
    {{"picture-preview"},
     "<jid> <localId>",
     "asks for a received picture's preview: ready <path>, waiting <path or ->, or none",
     E2E},
    {{"e2e-register"},
     "<jid> <device>",
     "with --e2e-directory: registers a device certificate of the folder's test authority",
     E2EDirectory},
    {{"e2e-devices"},
     "<jid>",
     "with --e2e-directory: the user's devices in the folder, each certificate checked",
     E2EDirectory},
    {{"dnd"}, "<HH:MM> <HH:MM>|off", "the do-not-disturb period, local time", Notify},
    {{"snooze"}, "<minutes>", "snoozes notifications (0 ends it)", Notify},
    {{"mute", "mentions", "all"}, "<jid>", "a chat's notifications: off, mentions only, every message", Notify},
    {{"phone"},
     "register <number> <country code> [text] | verify <number> <code> | unregister | match <name>=<number>...",
     "the phone-number registration and the address-book match through the web service; the stand-in's script "
     "answers them (rules on main places 68 to 71) and the answer prints as ui.OnPhoneResult",
     Phone},
    {{"notify-settings"},
     "",
     "the stored notification settings and which apply now; they sync through the chat server's private storage",
     Notify},
    {{"contacts"},
     "[search <text>]",
     "the contact-group members, or those whose names, e-mail or phone contain the text, most dealt with first",
     Contacts},
    {{"contact-query"},
     "ex <max> <text> | directory | online | org <jid> | sessions <text> | group-sessions <text> | "
     "group <key>",
     "the store's queries: word-matched members up to max, the organisation groups' members, the buddies online, "
     "whether a jid is in the organisation, sessions or group sessions matching a text, a contact group's members",
     Contacts},
    {{"friend-requests"},
     "",
     "the stored friend requests, newest first, how many received and sent are unanswered, then the open incoming ones",
     Contacts},
    {{"rooms"},
     "[search <text>]",
     "the public rooms found so far, or asks the chat server for those matching the text (rooms.OnSearchResult)",
     Contacts},
    {{"subscribe"}, "<jid>", "asks the contact for a presence subscription", Subscription},
    {{"accept", "decline"}, "<jid>", "answers a friend request", Subscription},
    {{"favorite", "unfavorite"}, "<jid>", "puts the contact into or out of the Favorites roster group", Subscription},
    {{"idle"},
     "<minutes>|machine",
     "the user's input-idle time from now on, for the idle rule (-1 unknown), or the machine's again",
     Subscription},
    {{"resolve"},
     "<email> [jid]",
     "looks a contact up by e-mail; the stand-in finds the jid given (none: not found); a found contact is asked "
     "for a subscription",
     Subscription},
    {{"user-profile"},
     "<jid> [first] [last]",
     "fetches the user's web profile; the stand-in answers with the names given",
     Subscription},
    {{"session-order"},
     "<id>...",
     "recent conversations first, then contacts; the contact order; badge counts: unread, sessions with unread, "
     "unread with marked",
     Forwarding},
    {{"host-call"}, "<kind> <value> <text> <a> <b> <c>", "a call record for the host's call interface", Forwarding},
    {{"ws-values"}, "<text> <value> [item...]", "values handed to the web service", Forwarding},
    {{"gif"},
     "search <text> | send <jid> <gifId> | info <gifId> | hot",
     "asks the GIF service (msg.OnGiphySearchResult), sends a GIF message and downloads its small picture, or "
     "reads the GIF cache: one GIF's description, the featured GIFs",
     Gif},
    {{"meet"}, "<jid> | group <jid>", "starts a meeting from a chat", Gif},
    {{"stickers"},
     "[fetch]",
     "the private stickers (state 0 synced, 1 uploading, 2 being added), each synced one with the local "
     "picture that stands for it (\"copy -\" when none is here), or the list as the server has it",
     Sticker},
    {{"sticker"},
     "add <webFileId>|<path> | delete <id> | send <jid> <path>",
     "adds a file by id, or uploads a picture as a sticker; deletes one; sends a local picture as a sticker "
     "(result codes: 0 failed, 1 done, 2 listed already, 3 not listed, 5 too large)",
     Sticker},
    {{"preview"},
     "<session> <link> [<message id>]",
     "the cached link preview of a chat (of a message in a room)",
     Sticker},
    {{"files"},
     "<chatId>|all|mine|shared|pictures [before-ms] [count] | list <chatId> [count] | search <text>",
     "a page of shared files up to a time in ms since 1970 (default now): a chat's or group's, yours and those "
     "shared with you, yours only, shared with you only, or pictures; a chat's files up to now; cached chat files "
     "whose names hold every word",
     Files},
    {{"file-search"}, "<text>", "cached chat files whose names hold every word, any letter case", Files},
    {{"file-info"}, "<webFileId>", "one file's information from the server (msg.OnFileInfoRecord)", Files},
    {{"web-search"}, "<text>", "the server's search of your files and those shared with you by name", Files},
    {{"web-search-more"}, "<cursor> <text>", "the next page of that search", Files},
    {{"file-content"}, "<text>", "the server's query of the files' contents (msg.OnFileQueryResultEx)", Files},
    {{"vcards"},
     "[force] <jid>...",
     "asks the chat server for buddies' vCards; without force only unfetched ones",
     Requests},
    {{"vcard"},
     "<jid> [force]",
     "asks the chat server for one contact's vCard unless it is under six hours old; a new picture it names is "
     "downloaded",
     Requests},
    {{"invitations"},
     "[withdraw <meeting number>]",
     "meeting invitations sent through chat; withdraw takes back those sent in the last 60 seconds",
     Requests},
    {{"unread"},
     "[mark|unmark <jid> <message id>]",
     "each session's unread count with its marked-unread messages, or marks a stored message unread again or "
     "takes the mark off",
     Unread},
    {{"group"}, "<name> <jid>...", "creates a chat group with those members (msg.OnGroupEvent)", Groups},
    {{"groups"}, "", "the stored chat groups with their members and administrators", Groups},
    {{"group-rename"}, "<group> <name>", "the group's owner renames it (msg.OnGroupEvent31)", Groups},
    {{"group-admins"},
     "<group> <jid>...",
     "the group's owner makes members administrators (msg.OnGroupEvent39)",
     Groups},
    {{"group-remove"}, "<group> <jid>...", "the group's owner removes members", Groups},
    {{"group-delete"}, "<group>", "the group's owner deletes it (msg.OnGroupEvent33)", Groups},
    {{"group-leave"}, "<group>", "leaves the group (msg.OnGroupEvent38)", Groups},
    {{"delete-session"},
     "<jid>",
     "deletes a chat session with its stored messages and its data folder; a group chat is left hidden",
     Groups},
    // Partner edition.
    {{"partner-meeting"},
     "<number> [user name] [password]",
     "leaves the running meeting and launches this one",
     Partner},
    {{"partner-name"}, "", "the name the user joins meetings with", Partner},
    {{"partner-language"},
     "<text>",
     "web-service option 54; the partner edition keeps the text as its language",
     Partner},
    {{"partner-api"},
     "0 <a> <b> | 1 <a> <b> <c> <d> <e> <f> | 2 <a> <b>",
     "the partner user API; its results print as ui.OnPartnerWebResult0..2",
     Partner},
    {{"partner-ext"},
     "3|4|23|27|28|30|31|33|35|41 | 22 <key> <value> | 24 <number> <flag a> <flag b> <partner flag> | "
     "29|32|34|36|37 | 38 <contact id> | 39 0|1 | 40 <login type> <text>",
     "one slot of the partner API as the partner UI calls it: 3 SSO list listener, 4 SSO list state and request, "
     "22 key/value to the meeting, 23 no gateway, 24 start with options, 27 serial number, 28 device login on, "
     "29 partner token present, 30 device refresh token needed, 31/32 upgrade page, 33/34 profile page, 35/36 "
     "contact id, 37/38 contact e-mail, 39 device login off, 40 sign in with a partner record, 41 feature "
     "controller",
     Partner},
    {{"partner-pellway"},
     "63|64|65 <value>",
     "a web-join sign-in result as the web-service module reports it",
     Partner},
    {{"partner-merge-history"},
     "<user id>...",
     "merges those accounts' meeting history into the signed-in user's",
     Partner},
    {{"partner-policy"}, "", "the chat policy level: 2, restricted, on a meeting-room device", Partner},
    // Network probes, browser, profile.
    {{"p2p"},
     "<serverA> <serverB> [<ssdp-host:port> [<probe-port-A> <probe-port-B>]]",
     "NAT type probe against probe servers A and B, then a UPnP mapping test with the default gateway (or the "
     "one given)",
     P2P},
    {{"browser"},
     "google|facebook|start | sso <login page> | page <url> [title] | fail <url> <code>",
     "opens a login page in the stand-in browser, lands on a page, or fails to load one",
     Browser},
    {{"profile"}, "[amend <name> <value>]", "the signed-in profile, or submits a profile amendment", Profile},
    {{"backgrounds"}, "", "the video backgrounds recorded from the profile's image list", Profile},
};

}  // namespace

// Hands out the table itself, not a copy; it is const and lives until the program's statics are
// destroyed. It is filled while statics are initialised, so a static initialiser in another source
// file must not count on it being ready.
const std::vector<HostCommand>& HostCommands() { return kCommands; }

// Compares with every spelling of every row, exactly and with letter case, so "decline" finds the
// row it shares with "accept", but "Decline" finds nothing. The pointer leads into the table: it
// stays valid while the table lives and is not to be deleted.
const HostCommand* FindHostCommand(const std::string& name) {
  for (const HostCommand& command : kCommands) {
    for (const std::string& spelling : command.names) {
      // Returns the whole row whichever spelling matched, so a caller that needs to know which one
      // was typed must keep the name it asked for.
      if (spelling == name) return &command;
    }
  }
  // Also the result for an empty name, since no row has an empty spelling; callers must test for
  // null, as UsageLine does.
  return nullptr;
}

// Puts the name as it was given, not the row's joined spellings, before the argument pattern:
// "mentions" gives "host: usage: mentions <jid>". No line break is added at the end.
std::string UsageLine(const std::string& name) {
  const HostCommand* command = FindHostCommand(name);
  // An unknown name is still echoed, just without a pattern, so the result is never empty.
  if (!command) return "host: usage: " + name;
  // The space belongs to the pattern, so a command without arguments ends right after its name:
  // "host: usage: leave".
  return "host: usage: " + name + (command->args.empty() ? "" : " " + command->args);
}

namespace {

// Joins a row's spellings for the two listings below, where a reader should see them all: the row
// with three names gives "mute|mentions|all".
std::string Names(const HostCommand& command) {
  std::string names;
  // The bar goes in front of each name but the first, which is recognised by the text still being
  // empty. With "accept" and "decline" the text grows from "accept" to "accept|decline", with no
  // bar left over at the end.
  for (const std::string& name : command.names) names += (names.empty() ? "" : "|") + name;
  return names;
}

}  // namespace

// Builds the text anew from the table on each call, in table order. Rows with a null function are
// included, so "await" and "quit" are explained to the user like the others.
std::string CommandsHelp() {
  std::string help;
  for (const HostCommand& command : kCommands) {
    // Two lines a command: name and pattern indented by two spaces, the help below by six. "pause"
    // gives "  pause <jid> <localId>" and then "      pauses a message's upload or download,
    // keeping its transfer". The help is not wrapped, so a long one stays on a single line.
    help += "  " + Names(command) + (command.args.empty() ? "" : " " + command.args) + "\n      " + command.help + "\n";
  }
  return help;
}

// Same rows and order as CommandsHelp, written as a Markdown list with one item a command, so a
// row added to the table shows up in both.
std::string CommandsMarkdown() {
  std::string list;
  for (const HostCommand& command : kCommands) {
    // Name and pattern stand together inside the backticks, which keeps Markdown from reading
    // "<jid>" as an HTML tag. A backtick in a pattern would close the code span early, so patterns
    // must do without one. The help text stands outside the span and is read as Markdown.
    list += "- `" + Names(command) + (command.args.empty() ? "" : " " + command.args) + "`: " + command.help + "\n";
  }
  return list;
}
