#include "messenger_files/msg_file_content_mgr.h"

namespace ns_kelu_messager {

MSGFileContentMgr::MSGFileContentMgr() = default;
MSGFileContentMgr::~MSGFileContentMgr() = default;

void MSGFileContentMgr::Start() {}
void MSGFileContentMgr::Stop() {}

}  // namespace ns_kelu_messager
