#pragma once

#include "platform/system/WorkerPool.h"

// The application's pools, one per kind of work, so that one kind never waits behind another
// (the global pool is left to Qt, whose raster engine paints on it). They exist from the start
// of the process and are ended, in the order below, when the application object is destroyed:
// work that waits on another pool's parts is ended before that pool.
class WorkerPools {
public:
    // Preparing a copy (reading, decoding, digests, checks): two at a time, so a burst of large
    // images never holds several decoded at once.
    static WorkerPool &capture();
    // Long texts' documents, made and freed one at a time.
    static WorkerPool &documents();
    // Pictures for cards, thumbnails and previews.
    static WorkerPool &images();
    // Sync's reading, checking and freeing of records.
    static WorkerPool &sync();
    // The parts of one piece of work run side by side: an image's TIFF strips, a copied text's
    // checks and digest. Nothing here waits on another pool.
    static WorkerPool &parts();

    // Ends every pool in order (done by the application as it goes; tests may call it).
    static void shutdownAll();
};
