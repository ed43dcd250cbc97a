#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/store/StoreSession.h"

#include <chrono>

// Rewrites a store file from what it holds (VACUUM) and then copies its write-ahead log into it and
// truncates the log to nothing: afterwards neither file keeps the bytes of rows deleted earlier,
// whatever SQLite left in the pages it freed. Runs on the calling thread through a connection of
// its own. The last step waits for the store's readers to let go of older states of the store;
// meanwhile it holds the write lock, so the caller keeps its process's other writers away.
class StoreFileRebuild {
public:
    enum class Outcome {
        rebuilt,
        busy,   // a reader kept an older state of the store past the wait: try again later
        failed, // the error says why
    };
    struct Result {
        Outcome outcome = Outcome::rebuilt;
        StoreError error;
    };

    // What the rebuild may hold in memory (the live content of the store, copied once); a larger
    // store is rebuilt through a temporary file.
    static constexpr qint64 inMemoryLimitBytes = 32 * 1024 * 1024;

    static Result run(const StoreConnectionSource &source, std::chrono::milliseconds readerWait);
};
