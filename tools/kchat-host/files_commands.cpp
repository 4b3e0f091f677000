/*
 * Turns a typed line, already split into words, into a call on the messenger's file managers and
 * prints what came back. RunFilesCommand is the way in: it hands file-info and the web searches to
 * their own functions and answers the local searches and paged lists itself. The shape of a line,
 * with its time and count, is checked before the manager is fetched, so a malformed line gets the
 * usage text even when there is no manager. Local queries fill a list that PrintEntries writes at
 * once, while web requests print only a result and a request id, since their answers arrive later.
 */
#include "tools/kchat-host/files_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "messenger/messenger.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::FileContentList;

constexpr int32_t kDefaultPage = 20;

void PrintEntries(const FileContentList& entries, std::ostream& out) {
  for (const ns_kelu_messager::FileContentEntry& entry : entries) {
    out << "host: file " << ShownText(entry.webFileId) << " type " << entry.fileType << " size " << entry.size << " \""
        << ShownText(entry.name) << "\" session " << ShownText(entry.sessionId) << std::endl;
  }
}

// Reads the optional count at index `at`. A missing word is fine and leaves the default of 20; a
// word that is not a number, or is 0 or less, makes the whole line a usage error.
bool PageCount(const std::vector<std::string>& words, size_t at, int32_t* count) {
  *count = kDefaultPage;
  if (words.size() <= at) return true;
  return Hux::StringToInt(words[at].c_str(), count) && *count > 0;
}

// Milliseconds since 1970; files up to this second when none is given.
bool BeforeTime(const std::vector<std::string>& words, size_t at, int64_t* anchor) {
  *anchor = (Hux::Time::Now().ToTimeT() + 1) * int64_t{1000};
  // The default set above is the start of the next whole second: at 1700000000 s it is
  // 1700000001000, so files stamped within the current second still fall before it.
  if (words.size() <= at) return true;
  return Hux::StringToInt64(words[at].c_str(), anchor) && *anchor > 0;
}

// `from` is the index of the first text word and also tells the two spellings apart: 2 for "files
// search a b", 1 for "file-search a b". The caller must have checked that words[from] exists.
int Search(ns_kelu_messager::MSGFileContentMgr* manager, const std::vector<std::string>& words, size_t from,
           std::ostream& out) {
  std::string text = words[from];
  for (size_t i = from + 1; i < words.size(); ++i) text += " " + words[i];
  FileContentList entries;
  const int result = manager->SearchLocalFileNames(Hux::FromUtf8(text.c_str()), entries);
  out << "host: " << words[0] << (from == 2 ? " search" : "") << " \"" << text << "\" -> " << result << " "
      << entries.size() << std::endl;
  PrintEntries(entries, out);
  return result;
}

}  // namespace

// "file-info <webFileId>": asks the server for one file's information (answered by msg.OnFileInfoRecord).
bool RunFileInfoCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) {
    out << UsageLine(words[0]) << std::endl;
    return true;
  }
  ns_kelu_messager::FileContentMgr* manager = api ? api->GetFileContentMgr() : nullptr;
  if (!manager) {
    out << "host: file-info -> " << Word("no file content manager") << std::endl;
    return true;
  }
  Hux::CStringW requestId;
  const int result = manager->RequestFileInfo(Hux::FromUtf8(words[1].c_str()), requestId, 0);
  out << "host: file-info " << words[1] << " -> " << result << " \"" << ShownText(requestId) << "\"" << std::endl;
  return true;
}

// "web-search <text>", "web-search-more <cursor> <text>": the server's search of your files and those shared
// with you (answered by msg.OnFileQueryResult); "file-content <text>": the server's query of the files'
// contents (answered by msg.OnFileQueryResultEx).
bool RunWebFileCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  const bool more = words[0] == "web-search-more";
  // The text starts after the cursor for web-search-more: "web-search-more c1 red car" gives the
  // cursor "c1" and the text "red car". The other two commands have no cursor, so their text
  // starts at word 1.
  const size_t from = more ? 2 : 1;
  if (words.size() <= from) {
    out << UsageLine(words[0]) << std::endl;
    return true;
  }
  std::string text = words[from];
  for (size_t i = from + 1; i < words.size(); ++i) text += " " + words[i];
  Hux::CStringW requestId;
  // Stays 0, with the request id empty, when there is no messenger or manager; the result line is
  // printed either way.
  int result = 0;
  if (words[0] == "file-content") {
    ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    ns_kelu_messager::FileContentQuery query;
    query.text = Hux::FromUtf8(text.c_str());
    query.second = kDefaultPage;
    result = messenger ? messenger->QueryFileContent(query, &requestId) : 0;
  } else {
    ns_kelu_messager::FileContentMgr* manager = api ? api->GetFileContentMgr() : nullptr;
    ns_kelu_messager::FileWebSearchRecord record;
    record.secondText = Hux::FromUtf8(text.c_str());
    record.secondValue = kDefaultPage;
    // The cursor travels in firstText, which a plain web-search leaves unset.
    if (more) record.firstText = Hux::FromUtf8(words[1].c_str());
    if (manager) {
      result = more ? manager->SearchFilesOnWebMore(record, requestId) : manager->SearchFilesOnWeb(record, requestId);
    }
  }
  out << "host: " << words[0] << " \"" << text << "\" -> " << result << " \"" << ShownText(requestId) << "\""
      << std::endl;
  return true;
}

bool RunFilesCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (!words.empty() && words[0] == "file-info") return RunFileInfoCommand(api, words, out);
  if (!words.empty() && (words[0] == "web-search" || words[0] == "web-search-more" || words[0] == "file-content")) {
    return RunWebFileCommand(api, words, out);
  }
  // Other commands' words return false with nothing printed. From here on each path returns true,
  // usage errors included.
  if (words.empty() || (words[0] != "files" && words[0] != "file-search")) return false;
  const bool fileSearch = words[0] == "file-search" && words.size() >= 2;
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  int32_t count = kDefaultPage;
  int64_t anchor = 0;
  const bool search = fileSearch || (words[0] == "files" && what == "search" && words.size() >= 3);
  // Word 3 is the count here, not a time: "files list c1 5" asks for 5 files, and the empty word
  // list makes BeforeTime give its default. This form also reaches a chat whose id equals a
  // keyword such as "all".
  const bool list = !search && what == "list" && (words.size() == 3 || words.size() == 4) &&
                    PageCount(words, 3, &count) && BeforeTime({}, 0, &anchor);
  // Here the time comes before the count, as in "files all 1700000000000 5". "list" and "search"
  // are kept out so that an incomplete form of either ends in the usage text and is not taken for
  // a chat id.
  const bool scoped = !search && words[0] == "files" && !what.empty() && what != "list" && what != "search" &&
                      words.size() <= 4 && BeforeTime(words, 2, &anchor) && PageCount(words, 3, &count);
  if (!search && !list && !scoped) {
    out << UsageLine(words[0]) << std::endl;
    return true;
  }
  // Reached only through the manager's virtual operations: the module exports no symbols.
  ns_kelu_messager::MSGFileContentMgr* manager = api ? api->GetFileContentMgr() : nullptr;
  if (!manager) {
    out << "host: " << words[0] << " -> " << Word("no file content manager") << std::endl;
    return true;
  }
  if (search) {
    Search(manager, words, fileSearch ? 1 : 2, out);
    return true;
  }
  // The queries take the 64-bit time as two 32-bit halves: 1700000000000 goes over as low
  // 3487918080 and high 395, since 395 * 2^32 + 3487918080 gives it back.
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(anchor) & 0xffffffffu);
  const auto high = static_cast<uint32_t>(static_cast<uint64_t>(anchor) >> 32);
  ns_kelu_messager::FileContentMgr* files = manager;
  FileContentList entries;
  int started = 0;
  Hux::CStringW requestId;
  int result = 0;
  if (list) {
    result = files->QueryFilesById(entries, started, requestId, Hux::FromUtf8(words[2].c_str()), low, high, count);
    out << "host: files list " << words[2];
  } else if (what == "all") {
    result = files->QueryAllFiles(entries, started, requestId, low, high, count);
    out << "host: files all";
  } else if (what == "pictures") {
    result = files->QueryAllPictures(entries, started, requestId, low, high, count);
    out << "host: files pictures";
  } else if (what == "mine") {
    result = files->QueryOwnerFiles(entries, started, requestId, manager->GetMyJid(), low, high, count);
    out << "host: files mine";
  } else if (what == "shared") {
    result = files->QuerySharedWithMe(entries, started, requestId, manager->GetMyJid(), low, high, count);
    out << "host: files shared";
  } else {
    // A word that matched no keyword is taken as a chat id, so a mistyped keyword is queried as a
    // chat and does not raise a usage error.
    result = files->QueryFilesById(entries, started, requestId, Hux::FromUtf8(what.c_str()), low, high, count);
    out << "host: files " << what;
  }
  out << " -> " << result << " sync " << started << " \"" << ShownText(requestId) << "\" " << entries.size()
      << std::endl;
  PrintEntries(entries, out);
  return true;
}
