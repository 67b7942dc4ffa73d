#include "LargeBlocks.h"

#include <cstdlib> // says whether this is the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void giveLargeBlocksBack()
{
#if defined(__GLIBC__)
    // a fixed bound also stops the C library from moving it
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
