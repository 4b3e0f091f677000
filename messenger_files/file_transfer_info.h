#pragma once
// The result record of sticker and file requests.

#include <vector>

#include "messenger_files/small_records.h"
#include "hux/cstring.h"

// The web-service module's reply object of a sticker addition: the file asked for and the new sticker.
class IStickerAddReply {
 public:
  virtual ~IStickerAddReply() = default;
  virtual Hux::CStringW GetRequestedFileId() const = 0;
  virtual Hux::CStringW GetStickerId() const = 0;
};

struct FileTransferInfo {
  static constexpr int kSourceOwnRequest = 1;
  static constexpr int kSourceNotice = 2;
  // Operation kinds.
  static constexpr int kKindStickerList = 1;
  static constexpr int kKindStickerUpload = 2;
  static constexpr int kKindStickerAdd = 3;
  static constexpr int kKindStickerRemove = 4;
  static constexpr int kKindStickerMessage = 5;
  static constexpr int kKindStickerRequest = 6;

  // The result of one of the sticker manager's own requests.
  static FileTransferInfo OwnRequestResult(int kind, const Hux::CStringW& requestId, int result) {
    FileTransferInfo info;
    info.resultFlag = kSourceOwnRequest;
    info.kind = kind;
    info.requestId = requestId;
    info.firstValue = result;
    return info;
  }

  int resultFlag = 0;
  int kind = 0;
  Hux::CStringW requestId;
  int firstValue = 0;
  CodeTwoTextsRecord firstSub;
  std::vector<CodeTwoTextsRecord> list;
  CodeTwoTextsRecord secondSub;
  CodeTwoTextsRecord thirdSub;
  TwoTextRecord textPair;
  int secondValue = 0;
  const IStickerAddReply* addReply = nullptr;  // not owned; set for sticker additions
};
