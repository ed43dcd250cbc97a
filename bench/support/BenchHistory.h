#pragma once

#include "platform/store/ModelContainer.h"

#include <QString>

#include <memory>

// A history store of a given size for the benchmarks: 90% texts of 50 B to 5 KB, 10% images of
// 200 KB. Built once into the build folder and reused while its layout and size stay the same.
namespace BenchHistory {

QString storePath(int itemCount);
// Makes sure the file exists (building it when missing) and answers its path.
QString prepare(int itemCount);
std::unique_ptr<ModelContainer> open(const QString &path);
// A private copy of the prepared store, for benchmarks that change it.
QString copyOf(int itemCount, const QString &name);
// The resident memory of this process in bytes.
qint64 residentBytes();

} // namespace BenchHistory
