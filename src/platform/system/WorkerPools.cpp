#include "platform/system/WorkerPools.h"

#include "platform/system/LaunchInstance.h"

#include <QThread>

#include <algorithm>

namespace {

int cores() {
    return std::max(2, QThread::idealThreadCount());
}

} // namespace

WorkerPools::WorkerPools()
    : m_capture(QStringLiteral("capture"), 2)
    , m_documents(QStringLiteral("documents"), 1)
    , m_images(QStringLiteral("images"), std::max(2, cores() / 2))
    , m_sync(QStringLiteral("sync"), cores())
    // Twice the cores: an image's strips often come one or two more than there are cores, and a
    // thread each finishes sooner than a second round on some of them.
    , m_parts(QStringLiteral("parts"), std::clamp(2 * cores(), 2, 16)) {
    if (LaunchInstance<WorkerPools>::installed())
        qFatal("A second set of worker pools was made");
    LaunchInstance<WorkerPools>::install(this);
}

WorkerPools::~WorkerPools() {
    shutdownAll();
    LaunchInstance<WorkerPools>::install(nullptr);
}

WorkerPools &WorkerPools::made() {
    return LaunchInstance<WorkerPools>::get("WorkerPools");
}

WorkerPool &WorkerPools::capture() {
    return made().m_capture;
}

WorkerPool &WorkerPools::documents() {
    return made().m_documents;
}

WorkerPool &WorkerPools::images() {
    return made().m_images;
}

WorkerPool &WorkerPools::sync() {
    return made().m_sync;
}

WorkerPool &WorkerPools::parts() {
    return made().m_parts;
}

void WorkerPools::shutdownAll() {
    for (WorkerPool *pool : {&m_capture, &m_documents, &m_images, &m_sync, &m_parts})
        pool->shutdown();
}
