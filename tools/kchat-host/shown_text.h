#pragma once
// Outside text (message bodies, names, file names) as one printed line shows it: it can never start a line of
// its own. Quotes are left as they are: the quoted text is where the line's format puts it.

#include <string>
#include <string_view>

// `utf8` with a backslash as \\, a newline as \n, a carriage return as \r, a tab as \t,
// any other control character as \xHH and the line and paragraph separators (and the C1 controls) as \uXXXX.
std::string ShownText(std::string_view utf8);
