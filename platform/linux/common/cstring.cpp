/*
 * Instantiates the CStringT template for char16_t and for char.
 */
#include "hux/cstring.h"

namespace Hux {
template class CStringT<char16_t>;
template class CStringT<char>;
}  // namespace Hux
