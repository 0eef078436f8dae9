#include <cstdlib>  // defines __GLIBC__ on glibc

#include "platform/MemorySettings.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cb::platform {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // Large blocks come from the heap, not from mappings of their own that a free
  // unmaps, and the heap's freed top is never trimmed back to the system. Explicit
  // values also switch off glibc's sliding mmap threshold.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);  // read as the largest size: never trim
#endif
}

}  // namespace cb::platform
