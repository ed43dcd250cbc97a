#include "platform/system/HeapPolicy.h"

#include <malloc.h>

void HeapPolicy::apply() {
    // Setting the threshold also ends its automatic raising; the trim threshold keeps its default.
    mallopt(M_MMAP_THRESHOLD, largeBufferBytes);
    // The number of per-thread heaps stays glibc's: holding it to one, two or four moved the
    // resident memory of a large history with the dashboard open by under 1 MB.
}
