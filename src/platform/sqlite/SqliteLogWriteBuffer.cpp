/*
 * Gathers adjoining writes to a write-ahead log in memory and passes them on in larger pieces,
 * while other kinds of file are written straight through. vfsName() registers a copy of the
 * default VFS whose open wraps each real file in a BufferedFile and gives it a method table from
 * methodsFor(). SQLite then calls the wrappers, which forward to the real file. Those that depend
 * on the file's contents, its length or its locks call flush() first and stop if it fails, so the
 * real file is up to date before they act.
 */
#include "platform/sqlite/SqliteLogWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// Set once in vfsName() before the VFS is registered, so bufferedOpen() can rely on it.
sqlite3_vfs *underlying = nullptr;

// SQLite allocates this and sees only a sqlite3_file, so base must stay the first member for the
// casts to hold. The real file's own structure lies directly behind this one in the same
// allocation. Buffered bytes cover the file from start to start + used, and used is 0 when nothing
// waits.
struct BufferedFile {
    sqlite3_file base;
    sqlite3_file *real;
    bool log;
    char *buffer;
    int used;
    sqlite3_int64 start; // the file offset of the buffer's first byte
};

sqlite3_file *realOf(sqlite3_file *file) {
    return reinterpret_cast<BufferedFile *>(file)->real;
}

// Costs almost nothing for files other than logs, whose used stays 0.
int flush(sqlite3_file *file) {
    auto *f = reinterpret_cast<BufferedFile *>(file);
    if (f->used == 0)
        return SQLITE_OK;
    const int used = f->used;
    // Cleared before writing, so a failed flush is not tried again by the next call: the bytes are
    // given up and the caller gets the error.
    f->used = 0;
    // SQLite's own file layer writes less than 128 KB a call (and reports the rest as a full
    // disk): the gathered bytes go in pieces below that.
    for (int done = 0; done < used;) {
        // For 150000 gathered bytes the pieces are 65536, 65536 and 18928.
        const int piece = std::min(used - done, SqliteLogWriteBuffer::writeBytes);
        if (const int rc = f->real->pMethods->xWrite(f->real, f->buffer + done, piece, f->start + done);
            rc != SQLITE_OK)
            return rc;
        done += piece;
    }
    return SQLITE_OK;
}

// The real file is closed and the buffer freed even when the flush fails. The flush error is the
// one returned, as it means that log bytes were not written.
int bufferedClose(sqlite3_file *file) {
    auto *f = reinterpret_cast<BufferedFile *>(file);
    const int flushed = flush(file);
    const int closed = f->real->pMethods->xClose(f->real);
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

int bufferedRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xRead(realOf(file), out, amount, offset);
}

// Appends to the buffer only when the write starts exactly where the gathered bytes end and still
// fits. With start 32, a 24-byte frame header makes used 24, and a 4096-byte page at offset 56
// joins it for 4120. After 254 such frames and one more header, 1046504 bytes wait; the next page
// would pass 1048576, so the buffer is flushed and that page starts a new run.
int bufferedWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset) {
    auto *f = reinterpret_cast<BufferedFile *>(file);
    if (!f->log)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    constexpr int capacity = SqliteLogWriteBuffer::bufferBytes;
    if (f->used > 0 && offset == f->start + f->used && f->used + amount <= capacity) {
        std::memcpy(f->buffer + f->used, data, size_t(amount));
        f->used += amount;
        return SQLITE_OK;
    }
    // A write elsewhere in the log, such as over an earlier frame, also lands here. Older bytes
    // must reach the file first, or they could later overwrite newer ones.
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    // A large write gains nothing from gathering and goes straight on; the flush above has kept
    // the order.
    if (amount > SqliteLogWriteBuffer::writeBytes)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    // Allocated at the first small log write and then kept until the close. Without memory the
    // write simply goes through unbuffered.
    if (!f->buffer) {
        f->buffer = static_cast<char *>(sqlite3_malloc(capacity));
        if (!f->buffer)
            return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    std::memcpy(f->buffer, data, size_t(amount));
    f->used = amount;
    f->start = offset;
    return SQLITE_OK;
}

// Flushed first, or bytes written later could make the shortened file grow again.
int bufferedTruncate(sqlite3_file *file, sqlite3_int64 size) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

// Syncing without the flush would report a commit as being on disk while part of its log was still
// in memory.
int bufferedSync(sqlite3_file *file, int flags) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int bufferedFileSize(sqlite3_file *file, sqlite3_int64 *size) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int bufferedLock(sqlite3_file *file, int level) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xLock(realOf(file), level);
}

int bufferedUnlock(sqlite3_file *file, int level) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}

int bufferedCheckReservedLock(sqlite3_file *file, int *out) {
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

// The operation can be anything the real file understands, so it is given a file that is up to
// date.
int bufferedFileControl(sqlite3_file *file, int op, void *argument) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileControl(realOf(file), op, argument);
}

int bufferedSectorSize(sqlite3_file *file) {
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int bufferedDeviceCharacteristics(sqlite3_file *file) {
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int bufferedShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}

int bufferedShmLock(sqlite3_file *file, int offset, int n, int flags) {
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void bufferedShmBarrier(sqlite3_file *file) {
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int bufferedShmUnmap(sqlite3_file *file, int deleteFlag) {
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}

// A mapped page shows the file itself and would miss bytes that are still in the buffer.
int bufferedFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) {
    if (const int rc = flush(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}

int bufferedUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) {
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The methods of the real file decide which of ours SQLite may call (its version); a method the
// real file lacks stays absent.
sqlite3_io_methods methodsOver(const sqlite3_io_methods *real) {
    sqlite3_io_methods methods{};
    methods.iVersion = real->iVersion;
    methods.xClose = bufferedClose;
    methods.xRead = bufferedRead;
    methods.xWrite = bufferedWrite;
    methods.xTruncate = bufferedTruncate;
    methods.xSync = bufferedSync;
    methods.xFileSize = bufferedFileSize;
    methods.xLock = bufferedLock;
    methods.xUnlock = bufferedUnlock;
    methods.xCheckReservedLock = bufferedCheckReservedLock;
    methods.xFileControl = bufferedFileControl;
    methods.xSectorSize = bufferedSectorSize;
    methods.xDeviceCharacteristics = bufferedDeviceCharacteristics;
    // The tables grew with their version, so these fields may be read only when the real table
    // says that it has them.
    if (real->iVersion >= 2) {
        methods.xShmMap = real->xShmMap ? bufferedShmMap : nullptr;
        methods.xShmLock = real->xShmLock ? bufferedShmLock : nullptr;
        methods.xShmBarrier = real->xShmBarrier ? bufferedShmBarrier : nullptr;
        methods.xShmUnmap = real->xShmUnmap ? bufferedShmUnmap : nullptr;
    }
    if (real->iVersion >= 3) {
        methods.xFetch = real->xFetch ? bufferedFetch : nullptr;
        methods.xUnfetch = real->xUnfetch ? bufferedUnfetch : nullptr;
    }
    return methods;
}

// Our methods over a real file's; made once per kind of real file (SQLite's own file layer has
// a few) and kept for the life of the process, as SQLite keeps pointers to them.
const sqlite3_io_methods *methodsFor(const sqlite3_io_methods *real) {
    struct Kind {
        const sqlite3_io_methods *real;
        sqlite3_io_methods ours;
    };
    static std::mutex mutex;
    // A fixed array keeps each entry at its address; a growing container could move tables that
    // open files point to.
    static std::array<Kind, 8> kinds{};
    static size_t count = 0;
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < count; ++i) {
        if (kinds[i].real == real)
            return &kinds[i].ours;
    }
    // With all eight places taken there is no table to give, and bufferedOpen() fails the open.
    if (count == kinds.size())
        return nullptr;
    kinds[count] = Kind{real, methodsOver(real)};
    return &kinds[count++].ours;
}

int bufferedOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) {
    auto *f = reinterpret_cast<BufferedFile *>(file);
    // Null until the open has fully succeeded, which tells SQLite that there is nothing to close
    // after a failure.
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->log = (flags & SQLITE_OPEN_WAL) != 0;
    f->buffer = nullptr;
    f->used = 0;
    f->start = 0;
    // The underlying VFS is passed in place of ours, whose pAppData is cleared.
    const int rc = underlying->xOpen(underlying, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        // SQLite closes a file whose open failed only when it has methods.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = methodsFor(f->real->pMethods);
    if (!f->base.pMethods) {
        f->real->pMethods->xClose(f->real);
        return SQLITE_CANTOPEN;
    }
    return rc;
}

} // namespace

const char *SqliteLogWriteBuffer::vfsName() {
    // The initializer runs once even when several threads ask at the same time. The VFS inside is
    // static because SQLite keeps the pointer after registration.
    static const char *const name = [] {
        static sqlite3_vfs vfs{};
        underlying = sqlite3_vfs_find(nullptr);
        // Starts as a full copy, so everything but opening, such as deleting files or reading the
        // clock, stays the default layer's own work.
        vfs = *underlying;
        vfs.iVersion = std::min(underlying->iVersion, 3);
        // SQLite allocates this many bytes per open file: room for our structure and, behind it,
        // the real one.
        vfs.szOsFile = int(sizeof(BufferedFile)) + underlying->szOsFile;
        vfs.zName = "kestrova-log-write-buffer";
        vfs.pNext = nullptr;
        vfs.pAppData = nullptr;
        vfs.xOpen = bufferedOpen;
        // 0 keeps the default VFS as it is, so only connections that ask for this name are
        // buffered.
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}
