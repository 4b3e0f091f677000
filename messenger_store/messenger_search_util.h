#pragma once
// What the search results need of the messenger core: avatar downloads for found contacts, the public-room
// directory search and the joining of a found room. Implemented by the messenger core; not owned.

#include <cstdint>
#include <string>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IMessengerSearchUtil {
 public:
  // Non-zero when the avatar must be downloaded; else the local path is filled.
  virtual int32_t IsSearchPictureMissing(const Hux::CStringW& avatarUrl, Hux::CStringW& localPath) = 0;  // 1
  // Non-zero when the download started; the request id comes back with the finished download.
  virtual int32_t DownloadSearchPicture(const Hux::CStringW& avatarUrl, const Hux::CStringW& jid,
                                        Hux::CStringW& requestId) = 0;  // 2
  virtual int32_t GetLoginType() = 0;                                   // 3
  virtual int32_t SearchPublicRooms(int32_t pageSize, const std::string& filter, const std::string& cursor,
                                    Hux::CStringW& requestId) = 0;  // 4
  // 0 for an empty jid; later results come back through the public-room search data.
  virtual int32_t JoinPublicRoom(const Hux::CStringW& roomJid) = 0;  // 5

 protected:
  ~IMessengerSearchUtil() = default;
};

}  // namespace ns_kelu_messager
