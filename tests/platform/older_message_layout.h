#pragma once
// Turns an account file of this build back into the layout before message ids and archive ids were indexed by
// their keys (version 5): the texts themselves indexed, one id per chat kept by a unique index. Tests that make a
// file of an older layout start from it.

namespace db_test {

inline constexpr char kTextIndexLayout[] =
    "DROP INDEX message_by_key; DROP INDEX message_by_archive_key;"
    "ALTER TABLE message DROP COLUMN message_key; ALTER TABLE message DROP COLUMN archive_key;"
    "CREATE UNIQUE INDEX message_once ON message(session_key, message_id) WHERE length(message_id)>0;"
    "CREATE INDEX message_by_archive_id ON message(session_key, archive_id) WHERE length(archive_id)>0;"
    "PRAGMA user_version=5;";

}  // namespace db_test
