#include "hux/heap_trim.h"

#include <malloc.h>

namespace Hux {

bool ReturnFreeHeapToSystem() {
  // No padding kept at the heap's top: the burst that left the free memory is over.
  return malloc_trim(0) != 0;
}

}  // namespace Hux
