/*
 * Puts the shared records back to their defaults and copies one of them. Most functions assign a
 * fresh record, so the struct's initializers decide the result: KindTextListRecord comes back with
 * kind 95, not 0. The two that empty the text in place must name each field they clear.
 */
#include "messenger_files/small_records.h"

void InitCodeTwoTexts(CodeTwoTextsRecord& r) { r = CodeTwoTextsRecord(); }
void InitTwoWideStrings(TwoTextRecord& r) { r = TwoTextRecord(); }
void InitIntPairText(IntPairTextRecord& r) { r = IntPairTextRecord(); }
void InitTextCodeRecord(CodeTextRecord& r) { r = CodeTextRecord(); }
void ResetTextCodeRecord(CodeTextRecord& r) {
  r.code = 0;
  r.text.Empty();
}
void InitTextListRecord(KindTextListRecord& r) { r = KindTextListRecord(); }
void ClearQuadRecord(FourIntRecord& r) { r = FourIntRecord(); }
void InitTextListPair(TextListPair& r) { r = TextListPair(); }
void AssignTextListPair(TextListPair& to, const TextListPair& from) { to = from; }
void ClearNarrowStringRecord(NarrowTextRecord& r) {
  r.text.Empty();
  r.value = 0;
}
