/*
 * Runs the lines that move or share files, through the messenger, or through the file content
 * manager for the share verbs. RunDownloadCommand offers a line to the transfer, share and
 * web-share helpers in turn and then handles "download" itself; a helper returns true once the
 * verb is its own, even when it printed only a usage line. Apart from web-share, each clears the
 * messenger's last error code before its call and reads it afterwards to explain a refusal. A
 * download started against the test web service may also be finished here, by writing the file and
 * telling the service's sink.
 */
#include "tools/kchat-host/download_commands.h"

#include <fstream>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/kelu_messenger.h"
#include "messenger/messenger.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/file_service.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// The stand-in file server: the content is the file's name, written where the download asked.
void FinishAtStandIn(hux_test::FakeWebService& ws, std::ostream& out) {
  // back() needs a recorded download; the caller comes here only after the list has grown, so the
  // last entry is the request to finish.
  const QV_webservice::FileDownloadRequest& request = ws.file_service().downloads.back();
  const Hux::CStringW requestId = ws.file_service().lastId;
  out << "host: file service " << ShownText(requestId) << " -> " << ShownText(request.localPath) << " resume "
      << request.resumeOffset << std::endl;
  // Opened for appending, so a partial file keeps its bytes: a file holding "ab" and a web file id
  // of "f1" end as "abf1".
  std::ofstream file(Utf8(request.localPath), std::ios::binary | std::ios::app);
  file << Utf8(request.webFileId);
  // 0 when the file opened and took the text, 1 otherwise; a path that cannot be opened is thus
  // reported to the sink as a failed transfer.
  const int result = file.good() ? 0 : 1;
  file.close();
  // Without a sink the file is still written, but nobody is told.
  if (QV_webservice::IKeluFileServiceSink* sink = ws.file_service_sink()) {
    sink->OnFileTransferResult(requestId, result, 0, request.localPath);
  }
}

// "pause|resume|cancel <jid> <localId>": the message's transfer is paused (kept), resumed or cancelled.
bool RunTransferCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || (words[0] != "pause" && words[0] != "resume" && words[0] != "cancel")) return false;
  if (words.size() != 3) {
    out << UsageLine(words[0]) << std::endl;
    return true;
  }
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  const Hux::CStringW session = Hux::FromUtf8(words[1].c_str());
  const Hux::CStringW localId = Hux::FromUtf8(words[2].c_str());
  int result = 0;
  // Cleared first, so that a code read after a refusal comes from this call and not from an
  // earlier command.
  messenger->ClearLastErrorCode();
  if (words[0] == "pause") {
    result = messenger->PauseFileTransfer(session, localId);
  } else if (words[0] == "resume") {
    // Resuming goes through the messenger's retry, which serves uploads and downloads alike.
    result = messenger->RetryMessage(session, localId);
  } else {
    result = messenger->CancelFileTransfer(session, localId);
  }
  // A nonzero result is printed as it is; a 0 is replaced by the refusal text made from the last
  // error code.
  out << "host: " << words[0] << " " << words[1] << " " << words[2] << " -> "
      << (result ? std::to_string(result) : RefusalText(CodeFamily::kFile, messenger->GetLastErrorCode())) << std::endl;
  return true;
}

// "forward", "share", "file-share" and "unshare": stored files shared with chats.
bool RunShareCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& verb = words[0];
  if (verb != "forward" && verb != "share" && verb != "file-share" && verb != "unshare") return false;
  // Counts the verb itself. It is an exact number except for file-share, where it is the minimum:
  // "file-share f1 a b" passes, "share f1 a b" gets the usage line.
  const size_t need = verb == "forward" ? 4 : 3;
  if (words.size() < need || (verb != "file-share" && words.size() != need)) {
    out << UsageLine(verb) << std::endl;
    return true;
  }
  // The file content manager hands these to the messenger, as the user interface's file list does.
  ns_kelu_messager::MSGFileContentMgr* messenger = api ? api->GetFileContentMgr() : nullptr;
  // Both objects are needed: the manager does the work and the messenger holds the error code. A
  // null api stops at the first test.
  if (!messenger || !api->GetMessenger()) {
    out << "host: " << verb << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  std::vector<Hux::CStringW> w;
  // Converted one for one, so w has the same indexes as words and w[0] is the verb.
  for (const std::string& word : words) w.push_back(Hux::FromUtf8(word.c_str()));
  Hux::CStringW id;
  int result = 0;
  api->GetMessenger()->ClearLastErrorCode();
  if (verb == "forward") {
    result = messenger->ForwardFileToSession(w[1], w[2], w[3], id);
  } else if (verb == "share") {
    result = messenger->RenameSharedFile(w[1], w[2], id);  // the manager's name for a send of a listed file
  } else if (verb == "file-share") {
    // The chats start at the third word; the check above guarantees at least one.
    result = messenger->ShareFileToSessions(w[1], std::vector<Hux::CStringW>(w.begin() + 2, w.end()), id);
  } else {
    // This call does not fill `id`, so the result line shows "-" in its place.
    result = messenger->UnshareFile(w[1], w[2], 0);
  }
  // The error code is looked at only after a result of 0, so a success never carries an error
  // text.
  const int code = result ? 0 : api->GetMessenger()->GetLastErrorCode();
  out << "host: " << verb << " " << words[1] << " -> " << result << " " << (id.IsEmpty() ? "-" : ShownText(id))
      << (code ? " " + ErrorText(CodeFamily::kFile, code) : std::string()) << std::endl;
  return true;
}

// "web-share <url> <path> [register]": the web service's transfer of a URL to a local path, registered with
// the transfer manager when asked.
bool RunWebShareCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0] != "web-share") return false;
  // The fourth word may be left out, but if given it must be exactly "register".
  if (words.size() < 3 || words.size() > 4 || (words.size() == 4 && words[3] != "register")) {
    out << UsageLine("web-share") << std::endl;
    return true;
  }
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: web-share -> " << Word("no messenger account") << std::endl;
    return true;
  }
  Hux::CStringW id;
  // The last argument asks for registration; given the check above, four words mean that
  // "register" was typed.
  const int result = messenger->ShareFileViaWebService(Hux::FromUtf8(words[1].c_str()), Hux::FromUtf8(words[2].c_str()),
                                                       0, &id, words.size() == 4);
  out << "host: web-share -> " << result << " " << (id.IsEmpty() ? "-" : ShownText(id)) << std::endl;
  return true;
}

}  // namespace

// The helpers answer to different verbs, so a line is taken by one of them at most, and what none
// takes is compared with "download".
bool RunDownloadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (RunTransferCommand(api, words, out)) return true;
  if (RunShareCommand(api, words, out)) return true;
  if (RunWebShareCommand(api, words, out)) return true;
  if (words.empty() || words[0] != "download") return false;
  if (words.size() < 3 || words.size() > 4) {
    out << UsageLine("download") << std::endl;
    return true;
  }
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: download -> " << Word("no messenger account") << std::endl;
    return true;
  }
  // Null when the web service is not the test one; the transfer is then left to run by itself.
  auto* ws = dynamic_cast<hux_test::FakeWebService*>(api->GetWebService());
  // Remembered so that a request made by this download can be told from earlier ones.
  const size_t before = ws ? ws->file_service().downloads.size() : 0;
  messenger->ClearLastErrorCode();
  // An empty path means that none was given.
  const Hux::CStringW path = words.size() == 4 ? Hux::FromUtf8(words[3].c_str()) : Hux::CStringW();
  const Hux::CStringW session = Hux::FromUtf8(words[1].c_str()), localId = Hux::FromUtf8(words[2].c_str());
  const int result = messenger->DownloadMessageFile(session, localId, path);
  // Read straight after the download, before the message lookup below. It is built on success too,
  // but printed only when the result is 0.
  std::string refusal = RefusalText(CodeFamily::kFile, messenger->GetLastErrorCode());
  // The module names no cause for a chat it does not have: the message is not there either.
  if (!result && refusal == "0" &&
      !api->GetMessenger()->GetMessageContainer()->GetCachedMessageAdapter(session, localId))
    refusal += std::string(" ") + Word("no such message");
  out << "host: download " << words[1] << " " << words[2] << " -> " << (result ? "1" : refusal) << std::endl;
  // Without a files folder the stand-in finishes at once; with one, its file server runs the transfer.
  if (result && ws && !ws->file_service().onDownload && ws->file_service().downloads.size() > before) {
    // Runs after the result line, so its output follows it. With two earlier downloads `before` is
    // 2, and only a list of three or more gets here.
    FinishAtStandIn(*ws, out);
  }
  return true;
}
