/*
 * Carries a user's command across an update of the client. Each Relaunch method packs its
 * arguments into the text fields of a ClientActionRecord, and StoreAndRelaunch stores it, starts
 * the launcher with the record's id and asks the message loop to quit. After the restart a Replay
 * method reads the record back and ReplayAction unpacks it into one handler call. Packing and
 * unpacking must therefore change together, type by type.
 */
#include "app/client_action_helper.h"

#include <unistd.h>

#include "app/app_interfaces.h"
#include "hux/client_version.h"
#include "hux/file.h"
#include "hux/log.h"
#include "hux/message_loop.h"
#include "hux/process.h"
#include "hux/string_convert.h"
#include "hux/time.h"

namespace {

constexpr char16_t kLauncherName[] = u"Corvel_launcher";
constexpr char16_t kInstallerName[] = u"Bexler";
constexpr char16_t kDownloadFolder[] = u"KeluDownload";
constexpr int kSpecialFolderData = 6;

Hux::CStringW Decimal(int64_t value) { return Hux::FromUtf8(std::to_string(value)); }

// A whole decimal text (an optional '-' first); 0 for anything else.
int64_t ParseInt64OrZero(const Hux::CStringW& text) {
  const std::string utf8 = Hux::Utf16ToUtf8(text.view());
  size_t i = utf8.size() > 0 && utf8[0] == '-' ? 1 : 0;
  // Rejects an empty text and a lone "-". The limit of 20 characters leaves room for
  // "-9223372036854775808".
  if (i == utf8.size() || utf8.size() > 20) return 0;
  uint64_t value = 0;
  for (; i < utf8.size(); ++i) {
    if (utf8[i] < '0' || utf8[i] > '9') return 0;
    const uint64_t next = value * 10 + static_cast<uint64_t>(utf8[i] - '0');
    // Dividing back exposes a wrapped product: once the multiplication overflows, next / 10 no
    // longer equals the value before it.
    if (next / 10 != value) return 0;
    value = next;
  }
  return utf8[0] == '-' ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Each ';'-ended entry, empty ones included; the rest after the last ';' only when not empty.
std::vector<Hux::CStringW> SplitContacts(const Hux::CStringW& text) {
  std::vector<Hux::CStringW> out;
  std::u16string_view rest = text.view();
  while (!rest.empty()) {
    const size_t semi = rest.find(u';');
    // With "a;;b;" the entries are "a", an empty one and "b"; the loop then ends because nothing
    // follows the last ';'. Without a ';' the whole rest is taken.
    out.emplace_back(rest.substr(0, semi));
    rest = semi == std::u16string_view::npos ? std::u16string_view() : rest.substr(semi + 1);
  }
  return out;
}

int SpawnDetached(const std::vector<std::string>& args) {
  Hux::SpawnedProcess child;
  if (!Hux::SpawnProcess(args[0], args, {}, &child)) return 0;
  // Closing the descriptor only gives up the handle; the launcher keeps running and is not waited
  // for.
  if (child.pidfd >= 0) ::close(child.pidfd);
  return 1;
}

void CopyInstallerOnce(const Hux::CStringW& from, const Hux::CStringW& folder) {
  if (!Hux::CFileName::CreateDirectories(folder)) return;
  const Hux::CStringW to = Hux::CFileName::Join(folder, kInstallerName);
  if (Hux::CFileName::Exists(to) || !Hux::CFileName::Exists(from)) return;
  Hux::CFile in, out;
  // The source is opened first, so an unreadable one does not leave an empty target that the
  // Exists test would accept next time.
  if (!in.OpenExisting(from, Hux::CFile::kRead) || !out.CreateAlways(to, Hux::CFile::kWrite)) return;
  char buffer[65536];
  for (int64_t n; (n = in.Read(buffer, sizeof(buffer))) > 0;) {
    if (!out.Write(buffer, static_cast<size_t>(n))) return;
  }
}

}  // namespace

int CClientActionHelper::IsNewerVersion(const Hux::CStringW& version, int flag) const {
  if (version.IsEmpty() || (flag && busy_)) return 0;
  return Hux::IsNewerVersion(Hux::Utf16ToUtf8(version.view()));
}

int CClientActionHelper::RelaunchWithIPCCommand(int code, const Hux::CStringW& text) {
  ClientActionRecord r;
  r.type = kTypeIPCCommand;
  // Stored as unsigned: a code of -1 becomes "4294967295", and ReplayAction casts it back to -1.
  r.text1 = Decimal(static_cast<uint32_t>(code));
  r.text2 = text;
  return StoreAndRelaunch(std::move(r));
}

int CClientActionHelper::RelaunchWithLaunchURL(const Hux::CStringW& url) {
  ClientActionRecord r;
  r.type = kTypeLaunchURL;
  r.text1 = url;
  return StoreAndRelaunch(std::move(r));
}

int CClientActionHelper::RelaunchWithCommandLine(const Hux::CStringW& commandLine) {
  ClientActionRecord r;
  r.type = kTypeCommandLine;
  r.text1 = commandLine;
  return StoreAndRelaunch(std::move(r));
}

int CClientActionHelper::RelaunchWithContactsMeeting(const std::vector<Hux::CStringW>& contacts,
                                                     const Hux::CStringW& textA, const Hux::CStringW& textB,
                                                     int64_t value) {
  ClientActionRecord r;
  r.type = kTypeContactsMeeting;
  r.text1 = Decimal(value);
  // Every contact gets its own ';', so empty entries survive SplitContacts. A contact must not
  // contain a ';' itself.
  for (const Hux::CStringW& c : contacts) r.text2 += c + u";";
  r.text3 = textA;
  r.text4 = textB;
  return StoreAndRelaunch(std::move(r));
}

int CClientActionHelper::RelaunchWithJoinMeeting(int64_t meetingNumber, const Hux::CStringW& text) {
  ClientActionRecord r;
  r.type = kTypeJoinMeeting;
  r.text1 = Decimal(meetingNumber);
  r.text2 = text;
  return StoreAndRelaunch(std::move(r));
}

int CClientActionHelper::StoreAndRelaunch(ClientActionRecord record) {
  // Stays -1 without a store. The launcher is started all the same, and ReplayActionById ignores
  // that id.
  int id = -1;
  if (kelu_data::IKeluClientActionData* store = Hux::GetKeluClientActionData()) {
    // ReplayPendingAction measures the age of the action from this time, in seconds.
    record.time = Hux::Time::Now().ToTimeT();
    id = store->AddAction(record);
  }
  const int started = StartLauncher(id);
  if (started) {
    Hux::PostQuitMessage(0);
  } else if (sink_) {
    // With no launcher the user gets the update page before the quit, yet the result is still 0.
    // Without a sink the program goes on running.
    sink_->OpenForceUpdatePage();
    Hux::PostQuitMessage(0);
  }
  return started;
}

int CClientActionHelper::StartLauncher(int actionId) {
  const Hux::CStringW programFolder = Hux::CFileName::GetModuleFilePath(nullptr);
  const Hux::CStringW launcher = Hux::CFileName::Join(programFolder, kLauncherName);
  const Hux::CStringW special = Hux::CFileName::GetSpecialDirectory(kSpecialFolderData, 1);
  if (special.IsEmpty()) return 0;
  // The outcome of the copy is not checked; the launcher is started either way.
  CopyInstallerOnce(Hux::CFileName::Join(programFolder, kInstallerName), Hux::CFileName::Join(special, kDownloadFolder));
  const std::vector<std::string> args = {
      Hux::CFileName::ToNative(launcher), "--actionid=" + std::to_string(static_cast<uint32_t>(actionId)),
      "--domain=" + Hux::Utf16ToUtf8(domain_.view())};
  const int started = starter_ ? starter_(args) : SpawnDetached(args);
  if (!started) Hux::LogWarning("app", "the update launcher could not be started");
  return started;
}

void CClientActionHelper::ReplayPendingAction(IKeluForceUpdateHandler* sink) {
  kelu_data::IKeluClientActionData* store = Hux::GetKeluClientActionData();
  if (!store) return;
  if (sink) {
    const std::vector<ClientActionRecord> list = store->ListActions();
    // Only the newest entry in list order can be replayed. The list is a local copy, so `last`
    // stays valid even if the handler changes the store.
    if (!list.empty()) {
      const ClientActionRecord& last = list.back();
      const int64_t age = Hux::Time::Now().ToTimeT() - last.time;
      // An age of 599 seconds is replayed, 600 is not. A time in the future gives a negative age
      // and is refused, while a record with time 0 has no age and passes.
      if (last.time == 0 || (age >= 0 && age < kReplayWindowSeconds)) ReplayAction(last, sink, 1);
    }
  }
  // Runs without a sink and for outdated actions too, so nothing waits for a later start.
  store->RemoveAll();
}

void CClientActionHelper::ReplayActionById(int actionId, IKeluForceUpdateHandler* sink) {
  kelu_data::IKeluClientActionData* store = Hux::GetKeluClientActionData();
  if (actionId == -1 || !sink || !store) return;
  ClientActionRecord record;
  if (!store->FindAction(actionId, record)) return;
  // Removed before the replay, so a handler that ends the program cannot leave the action to be
  // run twice.
  store->RemoveAction(actionId);
  ReplayAction(record, sink, 1);
}

void CClientActionHelper::ReplayAction(const ClientActionRecord& record, IKeluForceUpdateHandler* sink, int flag) {
  if (!sink || !flag) return;
  // Set before the handler is called, so a flagged version check made during the replay already
  // answers 0. Only ResetForTesting clears it.
  busy_ = true;
  switch (record.type) {
    case kTypeIPCCommand:
      sink->ReplayIPCCommand(static_cast<int>(static_cast<uint32_t>(ParseInt64OrZero(record.text1))), record.text2);
      break;
    case kTypeLaunchURL:
      sink->ReplayLaunchURL(record.text1);
      break;
    case kTypeCommandLine:
      sink->ReplayCommandLine(record.text1);
      break;
    case kTypeContactsMeeting:
      sink->ReplayStartMeetingWithContacts(SplitContacts(record.text2), record.text3, record.text4,
                                           ParseInt64OrZero(record.text1));
      break;
    case kTypeJoinMeeting:
      // ParseInt64OrZero gives 0 for an unreadable number as well, so both cases are dropped
      // without a join.
      if (const int64_t number = ParseInt64OrZero(record.text1); number != 0) sink->ReplayJoinMeeting(number, record.text2);
      break;
    default:
      break;
  }
}

CClientActionHelper* GetClientActionHelper() {
  // Built on the first call and shared by all callers, who must not delete it.
  static CClientActionHelper helper;
  return &helper;
}
