/*
 * Answers two console commands with "host:" lines. RunProfileCommand claims a line by its first
 * word, so true means the line was handled, even when just a usage line or "no application" came
 * out. Backgrounds come from a store reached through Hux, while the profile branches go through
 * the api pointer.
 */
#include "tools/kchat-host/profile_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "kelu_data/meeting_image_data.h"
#include "signin/user_profile.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

void PrintProfile(IQVPTAppAPI& api, std::ostream& out) {
  IQVXPTUserProfile* profile = api.GetUserProfile();
  if (!profile) {
    out << "host: profile -> " << Word("none") << std::endl;
    return;
  }
  out << "host: profile user " << ShownText(profile->GetUserId()) << " login " << ShownText(profile->GetLoginName())
      << " first " << ShownText(profile->GetFirstName()) << " last " << ShownText(profile->GetLastName()) << " options "
      << profile->GetOptionWord1() << " " << profile->GetOptionWord2() << " avatar "
      << ShownText(profile->GetSmallAvatarUrl()) << std::endl;
}

}  // namespace

bool RunProfileCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || (words[0] != "profile" && words[0] != "backgrounds")) return false;
  if (words[0] == "backgrounds") {
    kelu_data::IKLMeetingVideoBackgroundData* store = Hux::GetKeluMeetingVideoBkgndData();
    // A missing store reads as an empty list: the count line prints 0 and the loop is skipped.
    const auto list = store ? store->ListBackgrounds() : std::vector<VideoBackgroundRecord>();
    out << "host: backgrounds " << list.size() << std::endl;
    for (const VideoBackgroundRecord& r : list) {
      out << "host: background " << r.index << " " << ShownText(r.label) << " " << ShownText(r.localPath) << std::endl;
    }
    return true;
  }
  // Tested after the backgrounds branch, which therefore works without an application.
  if (!api) {
    out << "host: profile -> " << Word("no application") << std::endl;
    return true;
  }
  if (words.size() == 1) {
    PrintProfile(*api, out);
  } else if (words[1] == "amend" && words.size() == 4) {
    // One command carries one name and value pair: "profile amend" with three or five words falls
    // through to the usage line.
    ProfileAmendentRecord record;
    AmendmentItem item;
    item.name = Hux::FromUtf8(words[2].c_str());
    item.value = Hux::FromUtf8(words[3].c_str());
    record.items.push_back(item);
    out << "host: profile amend -> " << api->SubmitProfileAmendment(record) << std::endl;
  } else {
    out << UsageLine("profile") << std::endl;
  }
  return true;
}
