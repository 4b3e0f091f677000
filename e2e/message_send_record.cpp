/*
 * Maps message kinds to content bits and picture file types, and picture formats to file
 * extensions; a PNG picture kind gives type 4, which in turn gives "png".
 */
#include "e2e/message_send_record.h"

namespace ns_kelu_messager {

int64_t ContentBitOfKind(int kind) {
  switch (kind) {
    case kSendKindText:
      return 4;
    case kSendKindPicture:
      return 32;
    case kSendKindVoice:
      return 128;
    case kSendKindPicturePng:
      return 16;
    case kSendKindPictureGif:
      return 64;
    case kSendKindFile:
      return 8;
    // Video has no case above, so it gets 0 like an unknown kind.
    default:
      return 0;
  }
}

int32_t PictureFileTypeOfKind(int kind) {
  switch (kind) {
    case kSendKindPicture:
      return 1;
    case kSendKindPicturePng:
      return 4;
    case kSendKindPictureGif:
      return 5;
    default:
      return 0;
  }
}

Hux::CStringW PreviewExtensionOfFormat(int32_t format) {
  switch (format) {
    case 1:
      return u"jpg";
    case 4:
      return u"png";
    case 5:
      return u"gif";
    default:
      return {};
  }
}

}  // namespace ns_kelu_messager
