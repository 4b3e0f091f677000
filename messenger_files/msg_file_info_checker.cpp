#include "messenger_files/msg_file_info_checker.h"

namespace ns_kelu_messager {

// The name and image-header checks arrive with the file objects.
int MSGFileInfoChecker::IsGifFile(const Hux::CStringW&) { return 0; }
int MSGFileInfoChecker::IsAcceptableGif(const Hux::CStringW&) { return 0; }

}  // namespace ns_kelu_messager
