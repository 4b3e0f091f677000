#pragma once
// What the contact cache needs of the messenger core: the contact-group test, the two requests to the chat
// server, the contact's relation to the user, and the writes of the followed-contact set and of weight
// records. The cache never reaches the database or the server itself.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/contact_weight.h"

namespace ns_kelu_messager {

// Kinds of a request about the server's list of followed contacts.
constexpr int32_t kContactQueryNone = 0;
constexpr int32_t kContactQueryAdd = 1;
constexpr int32_t kContactQueryRemove = 2;
constexpr int32_t kContactQueryFetchAll = 3;  // no jids; the answer carries the whole list

struct ContactListQuery {
  int32_t kind = kContactQueryNone;
  std::vector<Hux::CStringW> jids;
};

class IMSGContactCacheHelper {
 public:
  // Non-zero for a non-empty jid that is not the user's own and is in no contact group.
  virtual int32_t IsOutsideContactGroups(const Hux::CStringW& jid) = 0;  // 1
  // 0 when sent (the request id is filled); 4 while not signed in.
  virtual int32_t RequestContactVCards(const ContactListQuery& query, Hux::CStringW& requestId) = 0;            // 2
  virtual int32_t RequestContactVCards2(const std::vector<Hux::CStringW>& jids, Hux::CStringW& requestId) = 0;  // 3
  // Non-zero when it filled inContactGroup, inDirectoryGroup and sharedGroups of the record; 0 for an empty jid.
  virtual int32_t GetContactRelation(const Hux::CStringW& jid, ContactWeightRecord& record) = 0;  // 4
  virtual void SaveContactSetChange(const ContactSetChange& change) = 0;                          // 5
  // deferred 0 writes at once; deferred 1 joins the messenger core's write batch.
  virtual void SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew,
                                 int32_t deferred) = 0;  // 6
  // A deferred save of a counted entry; a helper that batches may keep its place in the entry's slot.
  virtual void SaveCountedContact(const Hux::CStringW& jid, ContactWeight& entry, int32_t isNew) {
    SaveContactRecord(jid, entry.record, isNew, 1);
  }

 protected:
  ~IMSGContactCacheHelper() = default;
};

}  // namespace ns_kelu_messager
