#pragma once

#include "model/KestrovaSchema.h"
#include "platform/store/ModelContainer.h"

#include <QString>

#include <functional>
#include <memory>

// A history store of a given size for the benchmarks: 90% texts of 50 B to 5 KB, 10% images of
// 200 KB. Built once into the build folder and reused while its layout and size stay the same.
namespace BenchHistory {

QString storePath(int itemCount);
// Makes sure the file exists (building it when missing) and answers its path.
QString prepare(int itemCount);
// Opens a store through the plan (the current one by default); a failure ends the process.
std::unique_ptr<ModelContainer> open(const QString &path,
                                     const MigrationPlan &plan = KestrovaMigrationPlan::plan());
// Makes the store at `path` once and answers the path: a copy of `seed` when given, opened through
// the plan (which migrates it) and written by `fill`. It is built under another name and renamed
// when complete, so an interrupted build is never taken for a finished store.
QString buildOnce(const QString &path, const QString &what, const MigrationPlan &plan,
                  const std::function<void(ModelContext &)> &fill, const QString &seed = QString());
// A history of realistic texts: BenchItems::mixed items (mostly short texts, 10 % images of 8 KB)
// and, spread among them, four texts of 2 to 6 MB. Built once like prepare().
QString prepareRealistic(int itemCount);
// A history of texts of 1 KB of prose each (BenchText::sentenceText), as many as asked for.
QString prepareKilobyteTexts(int itemCount);
// The UTF-8 bytes of every item's text, note and recognised text, and of every binary value.
struct StoredBytes {
    qint64 text = 0;
    qint64 binary = 0;
};
StoredBytes storedBytes(const QString &path);
// The store's size on disk, its journal files included.
qint64 fileBytes(const QString &path);
// Removes a store file with its journal files.
void removeStore(const QString &path);
// Saves, or ends the process.
void saveOrExit(ModelContext &context);
// A private copy of the prepared store, for benchmarks that change it.
QString copyOf(int itemCount, const QString &name);
} // namespace BenchHistory
