/*
 * Looks texts up in one process-wide map; a missing key leaves the caller's value untouched.
 */
#include "signin/meeting_info_storage.h"

int MeetingInfoStorage::Lookup(const Hux::CStringW& key, Hux::CStringW& value) {
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  value = it->second;
  return 1;
}

MeetingInfoStorage& GetMeetingInfoStorage() {
  static MeetingInfoStorage storage;
  return storage;
}
