#include "tools/kchat-host/files_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "messenger_files/msg_file_content_mgr.h"

namespace {

using ns_kelu_messager::FileContentList;

constexpr int32_t kDefaultPage = 20;

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

void PrintEntries(const FileContentList& entries, std::ostream& out) {
  for (const ns_kelu_messager::FileContentEntry& entry : entries) {
    out << "host: file " << Utf8(entry.webFileId) << " type " << entry.fileType << " size " << entry.size << " \""
        << Utf8(entry.name) << "\" session " << Utf8(entry.sessionId) << std::endl;
  }
}

bool PageCount(const std::vector<std::string>& words, size_t at, int32_t* count) {
  *count = kDefaultPage;
  if (words.size() <= at) return true;
  return Hux::StringToInt(words[at].c_str(), count) && *count > 0;
}

}  // namespace

bool RunFilesCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0] != "files") return false;
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  int32_t count = 0;
  const bool list = what == "list" && (words.size() == 3 || words.size() == 4) && PageCount(words, 3, &count);
  const bool all = what == "all" && words.size() <= 3 && PageCount(words, 2, &count);
  const bool search = what == "search" && words.size() >= 3;
  if (!list && !all && !search) {
    out << "host: usage: files list <chatId> [count] | files all [count] | files search <text>" << std::endl;
    return true;
  }
  // Reached only through the manager's virtual operations: the module exports no symbols.
  ns_kelu_messager::MSGFileContentMgr* manager = api ? api->GetFileContentMgr() : nullptr;
  if (!manager) {
    out << "host: files -> no file content manager" << std::endl;
    return true;
  }
  FileContentList entries;
  if (search) {
    std::string text = words[2];
    for (size_t i = 3; i < words.size(); ++i) text += " " + words[i];
    const int result = manager->SearchLocalFileNames(Hux::FromUtf8(text.c_str()), entries);
    out << "host: files search \"" << text << "\" -> " << result << " " << entries.size() << std::endl;
    PrintEntries(entries, out);
    return true;
  }
  // Files up to this second.
  const uint64_t anchor = static_cast<uint64_t>(Hux::Time::Now().ToTimeT() + 1) * 1000;
  const auto low = static_cast<uint32_t>(anchor & 0xffffffffu);
  const auto high = static_cast<uint32_t>(anchor >> 32);
  ns_kelu_messager::FileContentMgr* files = manager;
  int started = 0;
  Hux::CStringW requestId;
  int result = 0;
  if (list) {
    result = files->QueryFilesById(entries, started, requestId, Hux::FromUtf8(words[2].c_str()), low, high, count);
    out << "host: files list " << words[2];
  } else {
    result = files->QueryAllFiles(entries, started, requestId, low, high, count);
    out << "host: files all";
  }
  out << " -> " << result << " sync " << started << " \"" << Utf8(requestId) << "\" " << entries.size() << std::endl;
  PrintEntries(entries, out);
  return true;
}
