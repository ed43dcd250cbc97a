#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A busy disk that a benchmark makes for itself, so that its figure does not depend on what other
// programs happen to do: a thread that keeps writing chunks to a file in the given folder (on the
// disk under test) and flushes each one (`fdatasync`), over and over, as a build or a download
// next door would. The file is overwritten in a ring, so it never grows beyond `ringBytes`, and is
// removed when the load stops.
class BenchDiskLoad {
public:
    explicit BenchDiskLoad(const QString &folder, qint64 chunkBytes = 256 << 10, qint64 ringBytes = 64 << 20);
    ~BenchDiskLoad();
    BenchDiskLoad(const BenchDiskLoad &) = delete;
    BenchDiskLoad &operator=(const BenchDiskLoad &) = delete;

    // Stops the writer and answers how many chunks it flushed.
    qint64 stop();
    // What the load is, for the benchmark's report.
    QString description() const;

private:
    QString m_path;
    qint64 m_chunkBytes;
    qint64 m_ringBytes;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_flushes{0};
    std::thread m_writer;
};
