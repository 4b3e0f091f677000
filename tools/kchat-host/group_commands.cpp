/*
 * Creates, lists and administers chat groups and deletes sessions, one messenger call or listing
 * per typed line. RunGroupCommand checks both the command name and its word count before anything
 * else, and the helpers index into the words relying on that check. A line of the wrong length is
 * reported as not handled, with no usage text.
 */
#include "tools/kchat-host/group_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_group.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::IKeluMessenger;

// Virtual operations only: the module exports no symbols.
IKeluMessenger* MessengerOf(IQVPTAppAPI* api) { return api ? api->GetMessenger() : nullptr; }

// Word 1 is the name, so a new group's name is a single word, and each word after it is a member's
// jid.
void CreateGroup(IKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  ns_kelu_messager::TextList members;
  for (size_t i = 2; i < words.size(); ++i) members.push_back(Hux::FromUtf8(words[i].c_str()));
  Hux::CStringW requestId;
  Hux::CStringW groupJid;
  int32_t error = 0;
  // A nonzero result means success here, and the line shows it as 1. The error text is added only
  // when the call failed and also set a code; a failure with code 0 prints no cause.
  const int result = messenger->CreateGroup(members, Hux::FromUtf8(words[1].c_str()), &requestId, &groupJid, &error);
  // A refusal names its cause where the module gave one.
  out << "host: group \"" << words[1] << "\" -> " << (result ? 1 : 0) << " request "
      << (requestId.IsEmpty() ? "-" : ShownText(requestId)) << " group "
      << (groupJid.IsEmpty() ? "-" : ShownText(groupJid))
      << (!result && error != 0 ? " " + ErrorText(CodeFamily::kGroup, error) : std::string()) << std::endl;
}

void ListGroups(IKeluMessenger* messenger, std::ostream& out) {
  const int count = messenger->GetGroupCount();
  out << "host: groups -> " << count << std::endl;
  for (int i = 0; i < count; ++i) {
    ns_kelu_messager::IKeluGroup* group = messenger->GetGroupAt(i);
    // The count comes from an earlier call and a slot may give null, so fewer group lines than the
    // printed count can follow.
    if (!group) continue;
    out << "host: group " << ShownText(group->GetJid()) << " \"" << ShownText(group->GetName()) << "\"";
    for (const Hux::CStringW& jid : group->GetMemberList()) out << " " << ShownText(jid);
    if (!group->GetAdminSet().empty()) {
      out << " admins";
      for (const Hux::CStringW& jid : group->GetAdminSet()) out << " " << ShownText(jid);
    }
    out << std::endl;
  }
}

// group-rename, group-admins, group-remove, group-delete: the administration of a room the user owns;
// group-leave: any member leaves it.
int AdministerGroup(IKeluMessenger* messenger, const std::vector<std::string>& words) {
  const std::string& cmd = words[0];
  const Hux::CStringW room = Hux::FromUtf8(words[1].c_str());
  ns_kelu_messager::TextList jids;
  // The rename, leave and delete branches do not use this list; for a rename these same words are
  // parts of the new name.
  for (size_t i = 2; i < words.size(); ++i) jids.push_back(Hux::FromUtf8(words[i].c_str()));
  if (cmd == "group-rename") {
    // Unlike at creation, the name may have several words: "group-rename r1 Red Team" renames r1
    // to "Red Team". Reading words[2] relies on the caller's check for at least three words.
    std::string name = words[2];
    for (size_t i = 3; i < words.size(); ++i) name += " " + words[i];
    return messenger->RenameGroup(room, Hux::FromUtf8(name.c_str()));
  }
  if (cmd == "group-admins") return messenger->AddGroupAdmins(room, jids);
  if (cmd == "group-remove") return messenger->RemoveGroupMembers(room, jids);
  if (cmd == "group-leave") return messenger->LeaveGroup(room);
  // Whatever matched no branch above ends in a deletion. A new "group-" command let through by
  // RunGroupCommand needs its own branch before this line, or it would delete the room.
  return messenger->DeleteGroup(room);
}

}  // namespace

bool RunGroupCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& cmd = words[0];
  // Exact counts guard the commands that take no list, so "group-delete r1 r2" is refused as a
  // whole and does not delete r1.
  const bool ours = (cmd == "group" && words.size() >= 3) || (cmd == "groups" && words.size() == 1) ||
                    (cmd == "delete-session" && words.size() == 2) || (cmd == "group-delete" && words.size() == 2) ||
                    (cmd == "group-leave" && words.size() == 2) ||
                    ((cmd == "group-rename" || cmd == "group-admins" || cmd == "group-remove") && words.size() >= 3);
  if (!ours) return false;
  IKeluMessenger* messenger = MessengerOf(api);
  if (!messenger) {
    out << "host: " << cmd << " -> " << Word("no messenger account") << std::endl;
  } else if (cmd == "group") {
    CreateGroup(messenger, words, out);
  } else if (cmd == "groups") {
    // ListGroups prints its own lines, the count first and then one line per group.
    ListGroups(messenger, out);
  } else if (cmd.rfind("group-", 0) == 0) {
    out << "host: " << cmd << " " << words[1] << " -> " << AdministerGroup(messenger, words) << std::endl;
  } else {
    // Only delete-session is left at this point, as it is the one accepted command without the
    // "group" beginning.
    const int result = messenger->DeleteSession(Hux::FromUtf8(words[1].c_str()), 0);
    out << "host: delete-session " << words[1] << " -> " << result << std::endl;
  }
  return true;
}
