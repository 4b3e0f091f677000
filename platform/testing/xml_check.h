#pragma once
// A second, independent XML parser (expat) for checking that what we write is well-formed XML 1.0.

#include <string>
#include <string_view>

namespace hux_test {

// Empty when `xml` is one well-formed XML 1.0 document; else expat's error and where it happened.
std::string XmlWellFormedError(std::string_view xml);

}  // namespace hux_test
