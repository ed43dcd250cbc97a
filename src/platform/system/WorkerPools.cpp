#include "platform/system/WorkerPools.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

int cores() {
    return std::max(2, QThread::idealThreadCount());
}

// Made with the process, before main(), in this order; their destructors wait again at exit for
// anything started after the application object went.
WorkerPool capturePool(QStringLiteral("capture"), 2);
WorkerPool documentsPool(QStringLiteral("documents"), 1);
WorkerPool imagesPool(QStringLiteral("images"), std::max(2, cores() / 2));
WorkerPool syncPool(QStringLiteral("sync"), cores());
// Twice the cores: an image's strips often come one or two more than there are cores, and a
// thread each finishes sooner than a second round on some of them.
WorkerPool partsPool(QStringLiteral("parts"), std::clamp(2 * cores(), 2, 16));

const bool endedWithApplication = [] {
    qAddPostRoutine(&WorkerPools::shutdownAll);
    return true;
}();

} // namespace

WorkerPool &WorkerPools::capture() {
    return capturePool;
}

WorkerPool &WorkerPools::documents() {
    return documentsPool;
}

WorkerPool &WorkerPools::images() {
    return imagesPool;
}

WorkerPool &WorkerPools::sync() {
    return syncPool;
}

WorkerPool &WorkerPools::parts() {
    return partsPool;
}

void WorkerPools::shutdownAll() {
    for (WorkerPool *pool : {&capturePool, &documentsPool, &imagesPool, &syncPool, &partsPool})
        pool->shutdown();
}
