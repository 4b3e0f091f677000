#include "meetings/zar_media_api.h"

namespace pt_media {

ZARMediaAPI::ZARMediaAPI() = default;
ZARMediaAPI::~ZARMediaAPI() = default;

}  // namespace pt_media
