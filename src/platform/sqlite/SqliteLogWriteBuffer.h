#pragma once

// A file layer over SQLite's own (a VFS) that gathers the writes to a connection's write-ahead log
// into large ones. SQLite writes each page of the log as two writes, the frame's header and then
// the page, and a transaction of gigabytes (an import with images) otherwise spends much of its
// time in those system calls. What is gathered is written before anything else touches the log:
// a read, a sync, a truncation, a question of its size, a lock or the closing. Meant only for a
// connection that alone writes the store while it works and syncs the log at each commit
// (synchronous FULL): other connections read the log only up to the last commit, which the sync
// before it has written out.
class SqliteLogWriteBuffer {
public:
    // The name to open a connection with (sqlite3_open_v2's last argument); registered with
    // SQLite on first use, over the default file layer of that moment.
    static const char *vfsName();
    // How much of the log is gathered before it is written, and in pieces of how much.
    static constexpr int bufferBytes = 1024 * 1024;
    static constexpr int writeBytes = 64 * 1024;
};
