#pragma once
// The host's client data: hands out the messenger database of the signed-in account.

#include "hux/cstring.h"
#include "hux/export.h"

class IMessengerDB;

namespace kelu_data {

class HUX_API IKeluClientData {
 public:
  virtual ~IKeluClientData() = default;

  // The messenger database; never owned by the caller.
  virtual IMessengerDB* GetMessengerDB() = 0;
  // Opens the database of the jid's account ahead of IMessengerDB::OpenAccount; the two account
  // texts are the host's and only passed through.
  virtual int OpenMessengerDB(const Hux::CStringW& account_text2, const Hux::CStringW& account_text3,
                              const Hux::CStringW& jid) = 0;
  // Moves the data kept for an account jid to its new jid.
  virtual int RenameAccountJid(const Hux::CStringW& account_text, const Hux::CStringW& old_jid,
                               const Hux::CStringW& new_jid) = 0;
};

}  // namespace kelu_data

namespace Hux {

// What the host installed, or null; the host keeps ownership.
HUX_API kelu_data::IKeluClientData* GetKeluClientData();
HUX_API void HostInstallKeluClientData(kelu_data::IKeluClientData* client_data);

}  // namespace Hux
