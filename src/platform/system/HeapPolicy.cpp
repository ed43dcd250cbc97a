#include "platform/system/HeapPolicy.h"

#include <malloc.h>

void HeapPolicy::apply() {
    // Setting the threshold also ends its automatic raising; the trim threshold keeps its default.
    mallopt(M_MMAP_THRESHOLD, largeBufferBytes);
}
