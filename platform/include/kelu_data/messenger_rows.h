#pragma once
// Plain records exchanged with the messenger database. Every string starts empty; a row id of -1
// means "not stored yet".

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/message_payloads.h"

// The identity of the signed-in account, handed to IMessengerDB::OpenAccount.
class MessengerAccountInfo {
 public:
  explicit MessengerAccountInfo(int32_t account_type = 0) : account_type(account_type) {}

  // First sign-in form: login text and jid; contact groups are not loaded.
  void SetLoginAndJid(const Hux::CStringW& login, const Hux::CStringW& new_jid) {
    login_text = login;
    jid = new_jid;
    full_profile = 0;
  }
  // Second form: jid only, with the full profile.
  void SetJid(const Hux::CStringW& new_jid) {
    jid = new_jid;
    full_profile = 1;
  }

  Hux::CStringW login_text;
  Hux::CStringW jid;
  int32_t account_type = 0;
  int32_t full_profile = 0;
};

struct BuddyRow {
  Hux::CStringW jid;
  Hux::CStringW email;
  Hux::CStringW first_name;
  Hux::CStringW last_name;
  Hux::CStringW screen_name;
  Hux::CStringW local_avatar_path;
  Hux::CStringW avatar_url;
  int32_t contact_type = 0;
  int64_t second_state = 0;
  int64_t vcard_time = 0;  // time_t seconds
  int32_t vcard_state = 0;
  Hux::CStringW local_large_avatar_path;
  Hux::CStringW large_avatar_url;
  uint32_t mode_bits = 0;
  Hux::CStringW desktop_client_id;
  Hux::CStringW phone_client_id;
  Hux::CStringW tablet_client_id;
  Hux::CStringW profile_text9;
  int64_t device_list_sync_time = 0;
  Hux::CStringW device_list_version;
  Hux::CStringW extra_text1;
  int64_t stored_value = 0;
  Hux::CStringW extra_text2;
  Hux::CStringW extra_text3;
  Hux::CStringW extra_text4;
  Hux::CStringW profile_text8;
  Hux::CStringW phone;

  bool operator==(const BuddyRow&) const = default;
};

struct GroupRow {
  Hux::CStringW jid;
  Hux::CStringW name;
  Hux::CStringW owner_jid;
  Hux::CStringW room_version;
  int32_t flags = 0;
  std::set<Hux::CStringW> admins;

  bool operator==(const GroupRow&) const = default;
};

struct BuddyGroupRow {
  int32_t row_id = -1;
  Hux::CStringW key;
  Hux::CStringW name;
  Hux::CStringW extra;
  int32_t type = 0;
  uint32_t flags = 0;

  bool operator==(const BuddyGroupRow&) const = default;
};

struct SessionRow {
  Hux::CStringW session_id;
  int32_t is_group = 0;
  int64_t last_message_time = 0;  // time_t seconds
  int32_t last_message_row_id = -1;
  int32_t unread_count = 0;
  int64_t read_marker = 0;

  bool operator==(const SessionRow&) const = default;
};

// The extension items travel unchanged between the XMPP record, the message and the row.
using MessageExtensionItem = qvx_xmpp::MessageExtensionItem;

// The E2E sub-record of a message: the key id and seven 8-bit texts, never interpreted here.
struct MessageE2EInfo {
  Hux::CStringW key_id;
  Hux::CStringA texts[7];

  bool operator==(const MessageE2EInfo& o) const {
    if (key_id != o.key_id) return false;
    for (int i = 0; i < 7; ++i)
      if (texts[i] != o.texts[i]) return false;
    return true;
  }
};

// Row flag bits of MessageRow::flags.
constexpr uint32_t kMessageRowHasExtension = 0x01;
constexpr uint32_t kMessageRowE2E = 0x02;

struct MessageRow {
  int32_t row_id = -1;
  Hux::Time time;
  Hux::CStringW sender_name;
  Hux::CStringW peer_jid;
  Hux::CStringW group_id;
  int32_t outgoing = 1;
  int32_t message_type = 100;
  Hux::CStringW body;
  int32_t state = 0;
  int32_t attachment_row_id = -1;
  int32_t read = 0;
  Hux::CStringW message_id;
  Hux::CStringW server_time_text;
  Hux::CStringW mention_list;
  Hux::CStringW sender_resource;
  uint32_t flags = 0;
  int64_t server_time = 0;
  int64_t update_time = 0;
  std::vector<MessageExtensionItem> extension_items;
  MessageE2EInfo e2e_info;
  int64_t xmpp_value = 0;
  Hux::CStringW giphy_id;
  Hux::CStringW archive_id;  // the account archive's id of the message; empty when unknown

  // The session the row belongs to: the group for a group message, else the peer.
  const Hux::CStringW& SessionKey() const { return group_id.IsEmpty() ? peer_jid : group_id; }

  bool operator==(const MessageRow&) const = default;
};

// Where a session's stored message stands in the account's archive: its session, archive id (empty when
// unknown), server time in ms (0 when unknown) and the time it is shown at.
struct MessagePositionRow {
  Hux::CStringW session_id;
  Hux::CStringW archive_id;
  int64_t server_time = 0;
  Hux::Time time;
};

struct SubscribeRequestRow {
  int32_t row_id = -1;
  Hux::CStringW jid;
  Hux::CStringW message;
  int32_t value_a = 0;
  Hux::Time time;
  int32_t kind = 0;
  int32_t state = 0;

  bool operator==(const SubscribeRequestRow&) const = default;
};

struct FileInfoRow {
  int32_t row_id = -1;
  Hux::CStringW file_name;
  int32_t file_type = 100;
  Hux::CStringW file_id;
  Hux::CStringW local_path;
  int32_t media_value_a = 0;
  int32_t file_size = 0;
  Hux::CStringW preview_path;
  int32_t preview_downloaded = 0;
  int32_t downloaded = 0;
  Hux::CStringW session_id;
  int32_t media_value_b = 0;
  int32_t transfer_state = 0;
  int32_t transferred_size = 0;
  int64_t file_time = 0;  // milliseconds since 1970
  Hux::CStringW message_file_id;
  Hux::CStringW web_file_id;
  int32_t own_flag = 0;
  Hux::CStringW owner_jid;

  bool operator==(const FileInfoRow&) const = default;
};

struct FileDownloadRow {
  int32_t row_id = -1;
  Hux::CStringW local_path;
  Hux::CStringW preview_path;
  int32_t preview_downloaded = 0;
  int32_t downloaded = 0;
  int32_t transfer_state = 0;
  int32_t transferred_size = 0;
  Hux::CStringW web_file_id;

  bool operator==(const FileDownloadRow&) const = default;
};

struct FileShareActionRow {
  int32_t row_id = -1;
  Hux::CStringW web_file_id;
  Hux::CStringW session_id;
  int64_t share_time = 0;
  Hux::CStringW third_text;

  bool operator==(const FileShareActionRow&) const = default;
};

// One entry of the server's file list.
struct FileShareRow {
  int32_t row_id = -1;
  Hux::CStringW file_name;
  Hux::CStringW extension;  // without the dot
  Hux::CStringW web_file_id;
  int32_t file_size = 0;
  int64_t file_time = 0;  // milliseconds since 1970
  int64_t further_value = 0;
  Hux::CStringW owner_jid;
  uint64_t mark_set = 1;
  uint64_t attribute_set = 0;

  bool operator==(const FileShareRow&) const = default;
};

// What a file-list page load passes to the database.
struct FileLoadRequest {
  Hux::CStringW id;
  std::set<int32_t> type_set;
  std::vector<int32_t> attribute_masks;
  int64_t anchor = 0;  // milliseconds since 1970; 0 = newest
  int32_t count = 0;
};

// One member change of a contact group, journalled during a group-member sync.
struct GroupBuddyChange {
  int32_t group_row_id = -1;
  Hux::CStringW jid;
  int32_t removed = 0;

  bool operator==(const GroupBuddyChange&) const = default;
};

// The stored weight data of one contact: eleven counters, carried unchanged.
struct ContactWeightRecord {
  uint32_t fields[11] = {};

  bool operator==(const ContactWeightRecord&) const = default;
};

// A contact record to save, as a batch names it.
struct ContactRecordSave {
  const Hux::CStringW* jid;
  const ContactWeightRecord* record;
  int is_new;
};

struct ContactSetChange {
  std::vector<Hux::CStringW> added;
  std::vector<Hux::CStringW> removed;
  int32_t version = -1;
};

// A local time of day.
struct HourMinuteRow {
  int32_t hour = 0;
  int32_t minute = 0;

  bool operator==(const HourMinuteRow&) const = default;
};

// The local copy of one private-store item; the key triple is in database order.
struct PSItemRow {
  int32_t row_id = -1;
  Hux::CStringW name_space;
  Hux::CStringW element;
  Hux::CStringW key;
  Hux::CStringW entry_text;
  Hux::CStringW element_text;

  bool operator==(const PSItemRow&) const = default;
};

struct LinkMetaInfoRow {
  int32_t row_id = -1;
  Hux::CStringW link;
  Hux::CStringW site_name;
  Hux::CStringW title;
  Hux::CStringW type;
  Hux::CStringW description;
  Hux::CStringW image_url;
  Hux::CStringW video_url;
  Hux::CStringW favicon_url;
  Hux::CStringW image_local_path;
  Hux::CStringW second_local_path;
  Hux::CStringW favicon_local_path;

  bool operator==(const LinkMetaInfoRow&) const = default;
};

struct GiphyInfoRow {
  Hux::CStringW id;
  Hux::CStringW first_text;
  Hux::CStringW second_text;
  Hux::CStringW url1;
  int64_t number1 = 0;
  Hux::CStringW url2;
  int64_t number2 = 0;
  Hux::CStringW url3;
  int64_t number3 = 0;
  Hux::CStringW third_text;
  Hux::CStringW tags;  // joined with ","

  bool operator==(const GiphyInfoRow&) const = default;
};

struct CallHistoryRow {
  int32_t row_id = -1;
  int64_t kind = 0;
  int64_t type = 0;
  Hux::CStringW texts[8];  // call id first, then texts 2 to 8
  int64_t first_value = 0;
  int64_t status = 0;
  int64_t second_value = 0;

  bool operator==(const CallHistoryRow& o) const {
    for (int i = 0; i < 8; ++i)
      if (texts[i] != o.texts[i]) return false;
    return row_id == o.row_id && kind == o.kind && type == o.type && first_value == o.first_value &&
           status == o.status && second_value == o.second_value;
  }
};

// A span of server time already synced (milliseconds since 1970).
struct SyncRangeRow {
  int32_t id = -1;
  int64_t start = 0;
  int64_t end = 0;

  bool operator==(const SyncRangeRow&) const = default;
};

// A message the user marked unread.
struct MarkUnreadRow {
  int64_t row_id = -1;
  Hux::CStringW session_id;
  Hux::CStringW message_id;
  int64_t server_time = 0;  // milliseconds

  bool operator==(const MarkUnreadRow&) const = default;
};

// One session key of an E2E chat session; the key bytes reach the store already protected.
struct E2ESessionKeyRecord {
  int32_t row_id = -1;
  Hux::CStringW key_id;
  Hux::CStringW session_id;
  Hux::CStringW owner;
  Hux::CStringA key;
  Hux::Time creation_time;
  int32_t local_flag = 0;
  Hux::CStringW identity_jid;
  Hux::CStringW identity_serial;
  int32_t bound_flag = 0;

  bool operator==(const E2ESessionKeyRecord&) const = default;
};

// One device of one user; Certificate, PrivateKey and KeyPassword reach the store protected.
struct E2EPeerDeviceRecord {
  int32_t Id = -1;
  Hux::CStringW UserJid;
  Hux::CStringW DeviceId;
  Hux::CStringW CertSerial;
  Hux::CStringW Certificate;
  Hux::CStringW PrivateKey;
  Hux::CStringW KeyPassword;
  int64_t AddTime = 0;

  bool operator==(const E2EPeerDeviceRecord&) const = default;
};

// Four wide strings: a key record is (id, second, secret, fourth).
struct WideStringQuad {
  Hux::CStringW s1;
  Hux::CStringW s2;
  Hux::CStringW s3;
  Hux::CStringW s4;

  bool operator==(const WideStringQuad&) const = default;
};
