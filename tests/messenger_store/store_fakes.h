/*
 * Lets a real data store run in a test without its host. StoreEnv joins the folder, clock,
 * database and client data: the installed client data hands out whatever its db points to, and
 * that is how the store reaches the database. The other doubles answer from public fields and
 * append each recorded call to lists that they do not clear, so a test that wants only later
 * events has to clear them itself.
 */
#pragma once
// Doubles for the data-store tests: the host's client data over one database, the messenger core's
// session sink with a domain, the vCard requester, the file-event listener and the channel lists.

#include <memory>
#include <string>
#include <vector>

#include "chat_transport/file_event_listener.h"
#include "fake_clock.h"
#include "faulty_messenger_db.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "messenger_store/channel_notify_lists.h"
#include "messenger_store/temporary_row_id.h"
#include "messenger_store/vcard_helper.h"
#include "model_fakes.h"
#include "scoped_data_dir.h"

namespace store_test {

using namespace ns_kelu_messager;

// The database is borrowed, so whoever owns it must change db before the object goes away.
// OpenMessengerDB reports 1 without opening anything; db has to be set by hand.
class StoreClientData : public kelu_data::IKeluClientData {
 public:
  IMessengerDB* GetMessengerDB() override { return db; }
  int OpenMessengerDB(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override { return 1; }
  int RenameAccountJid(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override {
    ++renames;
    return 0;
  }
  IMessengerDB* db = nullptr;
  int renames = 0;
};

class StoreSink : public model_test::RecordingSessionSink {
 public:
  Hux::CStringW GetMyXmppDomain() override { return domain; }
  void NotifyBuddyJidChanged(const Hux::CStringW&, const Hux::CStringW& from, const Hux::CStringW& to) override {
    // A change from "a" to "b" is kept as "a>b".
    jidChanges.push_back(from + u">" + to);
  }
  Hux::CStringW domain = u"chat.test";
  std::vector<Hux::CStringW> jidChanges;
};

class FakeVCardRequester : public IKeluVCardHelper {
 public:
  bool RequestVCard(const Hux::CStringW& jid) override {
    requested.push_back(jid);
    return answer;
  }
  bool PublishVCard(const TenStringRecord& profile) override {
    lastPublished = profile;
    // The comma counts the call first and then returns publishAnswer, so a refused publish is
    // counted and kept in lastPublished too.
    return ++published, publishAnswer;
  }
  void NotifyBuddyInfoChanged(const Hux::CStringW& jid) override { changed.push_back(jid); }
  void StartAvatarDownload(const Hux::CStringW& jid, const Hux::CStringW&) override { downloads.push_back(jid); }
  std::vector<Hux::CStringW> requested, changed, downloads;
  bool answer = true;
  bool publishAnswer = true;
  int published = 0;
  TenStringRecord lastPublished;
};

// Every event as "name:web id" in order.
class RecordingFileEvents : public IFileEventListener {
 public:
  // The three file info events record no id and read "info+:", "info~:" and "info-:", with nothing
  // after the colon.
  int32_t OnFileInfoAdded(const FileInfoRow&) override { return Add("info+", {}); }
  int32_t OnFileInfoUpdated(const FileInfoRow&) override { return Add("info~", {}); }
  int32_t OnFileInfoDeleted(const FileInfoRow&) override { return Add("info-", {}); }
  int32_t OnFileListEntryRemoved(const Hux::CStringW& id) override { return Add("entry-", id); }
  int32_t OnFileShareAdded(const FileShareRow& row) override { return Add("share+", row.web_file_id); }
  int32_t OnFileShareUpdated(const FileShareRow& row) override { return Add("share~", row.web_file_id); }
  int32_t OnDownloadInfoSaved(const Hux::CStringW& id) override { return Add("dl.saved", id); }
  int32_t OnShareInfoSaved(const Hux::CStringW& id) override { return Add("sh.saved", id); }
  int32_t OnShareInfoRemoved(const Hux::CStringW& id) override { return Add("sh-", id); }
  int32_t OnDownloadInfoRemoved(const Hux::CStringW& id) override { return Add("dl-", id); }
  std::vector<std::string> events;

 private:
  int32_t Add(const char* name, const Hux::CStringW& id) {
    events.push_back(std::string(name) + ":" + Hux::Utf16ToUtf8(id.view()));
    return 1;
  }
};

class FakeChannelLists : public IChannelNotifyLists {
 public:
  int GetMutedChannels(std::vector<Hux::CStringW>& out) override {
    // Appends, leaving in place what the caller's list already held.
    out.insert(out.end(), muted.begin(), muted.end());
    return 1;
  }
  int GetMentionOnlyChannels(std::vector<Hux::CStringW>& out) override {
    out.insert(out.end(), mentionOnly.begin(), mentionOnly.end());
    return 1;
  }
  std::vector<Hux::CStringW> muted, mentionOnly;
};

// A data folder with one messenger database file behind the host's client data, and a fake clock.
struct StoreEnv {
  // Building db from dir.path() works because dir is declared before it. The temporary row ids
  // live outside this object, hence the explicit reset for each new environment.
  StoreEnv() : db(std::make_unique<hux_test::FaultyMessengerDB>(dir.path())) {
    client.db = db.get();
    Hux::HostInstallKeluClientData(&client);
    ResetTemporaryRowIdsForTesting();
  }
  // The body runs before the members are destroyed, so the installed pointer is withdrawn while
  // client still exists.
  ~StoreEnv() { Hux::HostInstallKeluClientData(nullptr); }
  // A new database object on the same files, as after a restart.
  void Restart() {
    // Cleared first so that client does not point at the old object once it is freed. The new
    // database is built before the assignment destroys the old one, so for a moment both exist on
    // the same files. client stays installed throughout.
    client.db = nullptr;
    db = std::make_unique<hux_test::FaultyMessengerDB>(dir.path());
    client.db = db.get();
  }

  // Keep this order: members are destroyed in reverse, so db goes before the clock and the folder
  // it was built on.
  hux_test::ScopedDataDir dir;
  hux_test::ScopedFakeClock clock;
  std::unique_ptr<hux_test::FaultyMessengerDB> db;
  StoreClientData client;
};

}  // namespace store_test
