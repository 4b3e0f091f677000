#pragma once
// Outside text (message bodies, names, ids, file names) as a printed line shows it: it can never start a line of
// its own, end the quotes the line's format puts it in, or turn the rest of the line around.

#include <string>
#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// `utf8` with a backslash as \\, a double quote as \", a newline as \n, a carriage return as \r, a tab as \t,
// any other C0 control or DEL, and every byte of ill-formed UTF-8, as \xHH, and the C1 controls, the line and
// paragraph separators and the bidirectional embedding, override and isolate controls as \uXXXX.
HUX_API std::string ShownText(std::string_view utf8);
HUX_API std::string ShownText(const CStringW& text);

}  // namespace Hux
