#pragma once
// The file objects' database rows: the factories that build the right class from a row and bind it
// to the shared infos, the row comparison, and small helpers on names, numbers and flag words.

#include <cstdint>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_messager {

class IKeluFile;
class IKeluFileInfoContainer;

// The caller owns the returned file; null for a file type no class stands for. With a container
// the file is bound to the cached download and share infos of its web file id.
IKeluFile* CreateFileFromFileRow(const FileInfoRow& row, IKeluFileInfoContainer* container);
IKeluFile* CreateFileFromShareRow(const FileShareRow& row, IKeluFileInfoContainer* container);

// 0 for a null file, else the conversion's result.
int FileToFileRow(const IKeluFile* file, FileInfoRow& row);
int FileToShareRow(const IKeluFile* file, FileShareRow& row);

// Every field but the row id agrees.
bool CompareFileRows(const FileShareRow& a, const FileShareRow& b);

// "jpg"/"jpeg" 1, "png" 4, "gif" 5 (any letter case), anything else 100.
int32_t GetFileTypeOfExtension(const Hux::CStringW& extension);
// The text after the last '.', unchanged in case; empty when there is none or nothing follows it.
Hux::CStringW GetFileExtensionOf(const Hux::CStringW& name);

Hux::CStringW IntToWideString(int32_t value);
// The whole text as a decimal 32-bit value; 5 when it is not one.
int32_t WideStringToIntOr5(const Hux::CStringW& text);

inline int IsFlagBit0Set(uint64_t word) { return static_cast<int>(word & 1); }
inline int IsFlagBit1Set(uint64_t word) { return static_cast<int>((word >> 1) & 1); }
inline int IsFlagBit4Set(uint64_t word) { return static_cast<int>((word >> 4) & 1); }

}  // namespace ns_kelu_messager
