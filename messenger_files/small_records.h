#pragma once
// Small value records of the application core that other subsystems name.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

struct CodeTwoTextsRecord {
  int code = 0;
  Hux::CStringW first;
  Hux::CStringW second;
};

struct TwoTextRecord {
  Hux::CStringW first;
  Hux::CStringW second;
};

struct IntPairTextRecord {
  int first = 0;
  int second = 0;
  Hux::CStringW text;
};

struct CodeTextRecord {
  int code = 0;
  Hux::CStringW text;
};

// The partner contact-id reply; a fresh record carries the partner user login type.
struct KindTextListRecord {
  static constexpr int kPartnerUserLogin = 95;
  int kind = kPartnerUserLogin;
  Hux::CStringW text;
  std::vector<Hux::CStringW> list;
};

struct FourIntRecord {
  int values[4] = {0, 0, 0, 0};
};

// The login-data snapshot that the data helper keeps and hands over when it is re-created.
struct TextListPair {
  Hux::CStringW text;
  std::vector<Hux::CStringW> list;
  int first = 0;
  int second = 0;
};

struct NarrowTextRecord {
  Hux::CStringA text;
  int value = 0;
};

// Handed to the messenger at login.
struct MessengerLoginInfo {
  void SetValues(int a, int b) {
    flag = 1;
    first = a;
    second = b;
  }
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW text3;
  std::vector<Hux::CStringW> list;
  int flag = 0;
  int first = 0;
  int second = 0;
  bool hasRecord = false;
  TwoTextRecord record;
};

struct ProfileChangeFlags {
  int optionsChanged = 0;
  int avatarChanged = 0;
  int kwInfoChanged = 0;
  int fourth = 0;
  Hux::CStringW text;
};

void InitCodeTwoTexts(CodeTwoTextsRecord& r);
void InitTwoWideStrings(TwoTextRecord& r);
void InitIntPairText(IntPairTextRecord& r);
void InitTextCodeRecord(CodeTextRecord& r);
void ResetTextCodeRecord(CodeTextRecord& r);
void InitTextListRecord(KindTextListRecord& r);
void ClearQuadRecord(FourIntRecord& r);
void InitTextListPair(TextListPair& r);
void AssignTextListPair(TextListPair& to, const TextListPair& from);
void ClearNarrowStringRecord(NarrowTextRecord& r);
