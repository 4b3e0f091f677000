/*
 * Runs the end-to-end encryption lines: showing the key state, enrolling a device certificate,
 * renewing a session key, sending encrypted texts, files and pictures, and asking for a picture's
 * preview. RunE2ECommand picks the command from the first word, requires a messenger, checks the
 * word count and calls one helper, which works on the messenger or its E2E context. Enrolment also
 * needs an active certificate directory and an account id in the context. NoteNotifyDecision
 * stands apart from these commands and prints the notify decision held by a cached message.
 */
#include "tools/kchat-host/e2e_commands.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/data_dir.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_message.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/e2e_directory_commands.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/send_commands.h"

namespace {

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Values other than 1 and 2 read as "none".
const char* DecisionName(int decision) {
  switch (decision) {
    case 1:
      return Word("notify");
    case 2:
      return Word("suppress");
    default:
      return Word("none");
  }
}

}  // namespace

void NoteNotifyDecision(ns_kelu_messager::CKeluMessenger* messenger, const Hux::CStringW& session,
                        const Hux::CStringW& localId, std::ostream& out) {
  // Prints nothing without a messenger, nor below when the message is not in the cache.
  if (!messenger) return;
  const ns_kelu_messager::IKeluMessage* message =
      messenger->GetMessageContainer()->GetCachedMessageAdapter(session, localId);
  if (message)
    out << "host: notify " << ShownText(localId) << " " << DecisionName(message->GetNotifyDecision()) << std::endl;
}

namespace {

// A state other than the three named here reads as "no-key".
const char* StateName(int state) {
  switch (state) {
    case ns_kelu_messager::kSessionKeyRequested:
      return Word("requested");
    case ns_kelu_messager::kSessionKeyExchangeFailed:
      return Word("failed");
    case ns_kelu_messager::kSessionHasKey:
      return Word("has-key");
    default:
      return Word("no-key");
  }
}

// State, own device and the session keys by id (never a key or a private key).
void PrintE2E(ns_kelu_messager::CKeluMessenger* messenger, std::ostream& out) {
  ns_kelu_messager::CMSGE2EContext& e2e = messenger->E2EContext();
  const Hux::CStringW& jid = e2e.Jid();
  const ns_kelu_messager::E2EMyCertRecord& cert = e2e.MyCert();
  // "ready=" carries the number of GetE2EState unchanged. Empty ids are shown as "-" here and
  // below, so each field keeps a value.
  out << "host: e2e ready=" << messenger->GetE2EState()
      << " user=" << (jid.IsEmpty() ? std::string("-") : ShownText(jid)) << " interval=" << e2e.IntervalMinutes()
      << std::endl;
  out << "host: e2e policy=" << messenger->HasE2EPolicyText() << std::endl;
  // Of a pending certificate only its presence is told, as 0 or 1.
  out << "host: e2e device " << (cert.deviceId.IsEmpty() ? std::string("-") : ShownText(cert.deviceId))
      << " serial=" << (cert.current.serial.IsEmpty() ? std::string("-") : ShownText(cert.current.serial))
      << " pending-cert=" << (cert.pending.certificate.IsEmpty() ? 0 : 1) << " authorities=" << e2e.TrustedCACount()
      << std::endl;
  // One line per session: the ids of the current and the own sending key, and only the number of
  // keys held.
  for (const auto& [session, entry] : e2e.Sessions()) {
    out << "host: e2e session " << ShownText(session) << " " << StateName(entry->state)
        << " current=" << (entry->currentKey.key_id.IsEmpty() ? std::string("-") : ShownText(entry->currentKey.key_id))
        << " sending="
        << (entry->ownSendingKey.key_id.IsEmpty() ? std::string("-") : ShownText(entry->ownSendingKey.key_id))
        << " bound=" << entry->ownSendingKey.bound_flag << " keys=" << entry->keys.size() << std::endl;
  }
  out << "host: e2e pending control=" << e2e.PendingControlCount() << " binds=" << e2e.PendingBindCount()
      << " bind-retries=" << e2e.BindRetryCount() << " parked-queries=" << e2e.ParkedQueryCount() << std::endl;
}

// A device certificate from the directory's authority, handed to the context as a finished generation:
// the context registers it with the stand-in server. The authority's public certificate goes to the data
// directory, where the module finds its trusted authorities at the next start.
void Enroll(ns_kelu_messager::CKeluMessenger* messenger, std::ostream& out) {
  ns_kelu_messager::CMSGE2EContext& e2e = messenger->E2EContext();
  E2EDirectoryHost* directory = ActiveE2EDirectory();
  // The directory is looked at first, so when both are missing the answer names --e2e-directory.
  if (!directory || e2e.Jid().IsEmpty()) {
    out << "host: e2e-enroll -> " << (directory ? Word("no messenger account") : Word("no --e2e-directory"))
        << std::endl;
    return;
  }
  std::string caPem;
  hux_test::TestDeviceCert cert;
  // Issues the certificate for the context's own jid and fills in the authority's certificate too,
  // which the next steps store and trust.
  if (!directory->IssueCert(Utf8(e2e.Jid()), &cert, &caPem)) {
    out << "host: e2e-enroll -> " << Word("no certificate") << std::endl;
    return;
  }
  // Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
  // the file is written before the context is touched.
  std::ofstream(Hux::GetDataDirectoryUtf8() + "/" + ns_kelu_messager::kE2ETrustedCAFile, std::ios::trunc) << caPem;
  // Gives the running context the same authority, so that enrolment does not have to wait for the
  // next start.
  e2e.SetTrustedCAList({caPem});
  // Without a policy from the server (scripts/chat-server.sh e2e-policy), the account counts as having one.
  if (!messenger->HasE2EPolicyText()) {
    // Delivered as the server's policy event would be, and only when no policy is held, so one
    // already received stays in force.
    static_cast<ns_kelu_messager::IKeluMMXmppSink*>(messenger)->OnE2EPolicyText(e2e.Jid(), u"e2e");
  }
  // The serial makes the name: serial "1A" gives "host-1A". Both calls below must use the same
  // name, since it ties the result to the generation begun.
  const Hux::CStringW generation = u"host-" + Hux::FromUtf8(cert.serial);
  // Begin comes first and hands over the private key and its password; the result then brings the
  // certificate, with 0 for success.
  e2e.BeginCertGeneration(generation, Hux::CStringA(cert.keyPem), Hux::CStringA(cert.password));
  e2e.OnCertGenerationResult(generation, 0, Hux::CStringA(cert.certPem));
  // Says "registering" because the outcome of the registration is not waited for.
  out << "host: e2e-enroll -> " << Word("registering") << std::endl;
}

// The send kind and preview format of a picture path by its extension ("jpg" when none other fits).
void PictureKindOf(const std::string& path, ns_kelu_messager::MessageSendRecord* record) {
  // Takes the last four bytes, compared with case: "a.png" gives ".png", while "a.PNG" and
  // "a.jpeg" go out as jpg. A path of four bytes or fewer counts as having no extension.
  const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : std::string();
  record->kind = ext == ".png"   ? ns_kelu_messager::kSendKindPicturePng
                 : ext == ".gif" ? ns_kelu_messager::kSendKindPictureGif
                                 : ns_kelu_messager::kSendKindPicture;
  // Chosen from the same extension as the kind, so the two have to be changed together.
  record->previewFormat = ext == ".png" ? 4 : ext == ".gif" ? 5 : 1;
}

// A text, or with `file` the file at that path (encrypted whole before it goes up); a picture with the
// bytes of its preview file when one is named.
void SendE2E(ns_kelu_messager::CKeluMessenger* messenger, const std::vector<std::string>& words,
             const std::string& text, bool file, bool picture, std::ostream& out) {
  // Only a typed text is checked for UTF-8. The refusal has the shape of a failed send, a 0 and
  // "-" for the missing id, followed by the reason.
  if (const std::string why = file || picture ? std::string() : NotUtf8(text); !why.empty()) {
    out << "host: " << words[0] << " " << words[1] << " -> 0 - " << why << std::endl;
    return;
  }
  ns_kelu_messager::MessageSendRecord record;
  record.endToEnd = 1;
  record.sessionId = Hux::FromUtf8(words[1].c_str());
  // Tested before `file`. A picture's path is a single word, because the word after it names the
  // preview; a file's path is the rest of the line and may hold spaces.
  if (picture) {
    PictureKindOf(words[2], &record);
    record.localPath = Hux::FromUtf8(words[2].c_str());
    if (words.size() > 3) {
      // A preview file that cannot be read leaves the preview empty, and the picture is sent all
      // the same.
      std::ifstream in(words[3], std::ios::binary);
      record.preview.assign(std::istreambuf_iterator<char>(in), {});
    }
  } else if (file) {
    record.kind = ns_kelu_messager::kSendKindFile;
    record.localPath = Hux::FromUtf8(text.c_str());
  } else {
    // The kind stays at the record's default for a text.
    record.body = Hux::FromUtf8(text.c_str());
  }
  ns_kelu_messager::MessageSendResult result;
  const int code = static_cast<ns_kelu_messager::IKeluMessenger*>(messenger)->SendMessageRecord(record, &result);
  // The call returns 0 for success, which is turned round here: 1 is printed for a send that was
  // taken, 0 with the error text for one that was not.
  out << "host: " << words[0] << " " << words[1] << " -> " << (code == 0 ? 1 : 0) << " "
      << (result.localId.IsEmpty() ? std::string("-") : ShownText(result.localId))
      << (code == 0 ? std::string() : " " + ErrorText(CodeFamily::kSend, code)) << std::endl;
}

// Asks for a received picture's preview as a shown message would, and prints where it stands.
void PicturePreview(ns_kelu_messager::CKeluMessenger* messenger, const std::vector<std::string>& words,
                    std::ostream& out) {
  const Hux::CStringW session = Hux::FromUtf8(words[1].c_str()), localId = Hux::FromUtf8(words[2].c_str());
  ns_kelu_messager::CKeluMessage* message = messenger->GetMessageContainer()->GetCachedMessageAdapter(session, localId);
  // The line is begun before the outcome is known; each way out below has to end it.
  out << "host: picture-preview " << words[1] << " " << words[2] << " -> ";
  if (!message) {
    out << Word("none") << std::endl;
    return;
  }
  // A preview that is already there is not asked for again.
  if (!static_cast<ns_kelu_messager::IKeluMessage*>(message)->IsPreviewDownloaded()) {
    static_cast<ns_kelu_messager::IKeluChatSessionSink*>(messenger)->PrepareMessageFiles({message});
  }
  ns_kelu_messager::IKeluMessage* shown = message;
  const Hux::CStringW path = shown->GetPicturePreviewPath();
  // The state is read again after the request, so a preview that arrived during the call shows as
  // "ready" and one still under way as "waiting".
  out << (shown->IsPreviewDownloaded() ? Word("ready") : Word("waiting")) << " " << (path.IsEmpty() ? "-" : ShownText(path))
      << std::endl;
}

}  // namespace

bool RunE2ECommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                   std::ostream& out) {
  if (words.empty()) return false;
  // "e2e" and "e2e-enroll" match only when they stand alone; with further words the function
  // returns false. The other commands match by their first word and print their own usage.
  const bool show = words.size() == 1 && words[0] == "e2e";
  const bool enroll = words.size() == 1 && words[0] == "e2e-enroll";
  const bool renew = words[0] == "e2e-renew";
  const bool sendPicture = words[0] == "send-e2e-picture";
  const bool sendFile = words[0] == "send-e2e-file";
  const bool send = words[0] == "send-e2e" || sendFile || sendPicture;
  const bool preview = words[0] == "picture-preview";
  if (!show && !enroll && !renew && !send && !preview) return false;
  ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  if (show) {
    PrintE2E(messenger, out);
  } else if (enroll) {
    Enroll(messenger, out);
  } else if (renew) {
    if (words.size() != 2) {
      out << UsageLine("e2e-renew") << std::endl;
    } else {
      // Any nonzero result counts as renewed; 0 is reported as an unknown session.
      const int done = messenger->E2EContext().RenewSessionKey(Hux::CStringW(Hux::Utf8ToUtf16(words[1])));
      out << "host: e2e-renew " << words[1] << " -> " << (done ? Word("renewed") : Word("no such session"))
          << std::endl;
    }
  } else if (words.size() < 3 || ((preview || sendPicture) && words.size() > (preview ? 3u : 4u))) {
    // These commands need at least three words. picture-preview takes no more and send-e2e-picture
    // at most four, while send-e2e and send-e2e-file have no upper limit, as their text runs to
    // the end of the line.
    out << UsageLine(words[0]) << std::endl;
  } else if (preview) {
    PicturePreview(messenger, words, out);
  } else {
    // Finds the end of the session word, so that the text is cut from the line with its inner
    // spaces kept. In "send-e2e a@b  hi there" the search starts at 8, the session is at 9, `at`
    // is 12 and the text begins at 14. Starting after the command word keeps a session called
    // "e2e" from matching inside it.
    const size_t at = line.find(words[1], line.find(words[0]) + words[0].size()) + words[1].size();
    // The third word, checked above, guarantees a character other than a space to start from.
    SendE2E(messenger, words, line.substr(line.find_first_not_of(' ', at)), sendFile, sendPicture, out);
  }
  return true;
}
