#pragma once

#include "platform/system/WorkerPool.h"

// The application's pools, one per kind of work, so that one kind never waits behind another
// (the global pool is left to Qt, whose raster engine paints on it). The launch makes the one set
// of the process right after the application object (test and benchmark programs do the same in
// their main) and ends it before the services it made go: destroying it ends every pool in the
// order below, so work that waits on another pool's parts is ended before that pool.
//
// Work reaches the pools through the accessors rather than through constructors: a decoder deep
// inside a card or a record store's read runs on them, and so does code no service hands anything
// to. Asked for before the launch made the set, or after it went, an accessor stops the process.
class WorkerPools {
public:
    WorkerPools();
    ~WorkerPools();
    WorkerPools(const WorkerPools &) = delete;
    WorkerPools &operator=(const WorkerPools &) = delete;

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

    // Ends every pool in order: what has not started is dropped, what runs is waited for. The
    // pools stay usable. The launch calls it as the event loop ends, before its services go.
    void shutdownAll();

private:
    static WorkerPools &made();

    WorkerPool m_capture;
    WorkerPool m_documents;
    WorkerPool m_images;
    WorkerPool m_sync;
    WorkerPool m_parts;
};
