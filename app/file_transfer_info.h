/*
 * Gathers the outcome of one request by value: the plain integers start at 0, and the nested
 * records and the list belong to the object.
 */
#pragma once
// The result record of sticker and file requests.

#include <vector>

#include "app/small_records.h"
#include "hux/cstring.h"

struct FileTransferInfo {
  static constexpr int kSourceOwnRequest = 1;
  static constexpr int kKindStickerAdd = 3;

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
};
