/*
 * Takes link items through a queue to a stored preview picture. enqueue() filters items and hands
 * over to pump(), which starts loads while there is room; loadPreview() fetches and checks the
 * bytes and storePreview() saves them. Room appears when a load finishes or turns slow, and both
 * events call pump() again. The serial ties a load's callbacks to its entry in m_active, so a
 * callback for an entry already removed does nothing. An item's id stays in m_queuedItemIDs from
 * queueing until its load ends.
 */
#include "capture/SocialPreviewService.h"

#include "capture/ImageDecodeLimit.h"
#include "capture/ImageDownsampler.h"
#include "model/PersistenceLog.h"
#include "model/StorageBudgetManager.h"
#include "platform/network/NetworkLinkMetadataProvider.h"
#include "platform/store/ModelContext.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <utility>

SocialPreviewService::SocialPreviewService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies)) {}

// Loads still running end here: their completions would reach a service that is gone.
SocialPreviewService::~SocialPreviewService() {
    // The list is emptied before the cancels run, so a completion fired from inside cancel() finds
    // no entry in finish() and neither emits a signal nor starts a waiting load.
    const QList<Active> active = std::exchange(m_active, {});
    for (const Active &load : active) {
        if (load.cancel)
            load.cancel();
    }
}

std::unique_ptr<SocialPreviewService>
SocialPreviewService::makeNetworked(StorageBudgetManager &storageBudget) {
    auto *provider = new NetworkLinkMetadataProvider();
    auto service = std::make_unique<SocialPreviewService>(Dependencies{provider, &storageBudget});
    // The service owns the provider as its QObject child, so the provider is deleted after the
    // destructor's body has used the cancels. The storage budget is only borrowed and must outlive
    // the service.
    provider->setParent(service.get());
    return service;
}

void SocialPreviewService::enqueue(const ItemPtr &item, ModelContext &context) {
    if (!item || item->contentTypeInAnyCase() != StorageContentType::link ||
        item->socialPreviewImageDataByteCount() || item->deletedAt() || item->isDeleted() || !item->linkURL())
        return;
    const QUuid id = item->id();
    if (m_queuedItemIDs.contains(id))
        return;
    m_queuedItemIDs.insert(id);
    m_pendingItems.append({item, &context});
    pump();
}

void SocialPreviewService::pump() {
    while (!m_pendingItems.isEmpty()) {
        // With two loads running and one of them slow, 2 - 1 = 1 leaves room for a third. With
        // four running and three slow, 4 - 3 = 1 passes here too, but the ceiling below first ends
        // the oldest slow one.
        if (activeRequestCount() - slowRequestCount() >= maximumConcurrentRequests)
            return; // a load that is not slow yet ends or turns slow soon
        if (activeRequestCount() >= maximumLoadsAtOnce && !endOldestSlowLoad())
            return;
        start(m_pendingItems.takeFirst());
    }
}

int SocialPreviewService::slowRequestCount() const {
    return int(
        std::count_if(m_active.cbegin(), m_active.cend(), [](const Active &load) { return load.slow; }));
}

void SocialPreviewService::start(const Pending &pending) {
    const quint64 serial = m_nextSerial++;
    // The entry is added before the load starts, so that a completion arriving during
    // loadPreview() can already be matched by finish(). The cancel function is known only
    // afterwards, so the entry is looked up again and may be gone by then.
    m_active.append({serial, pending.item->id(), false, {}});
    LinkMetadataProvider::Cancel cancel =
        loadPreview(pending, [this, serial](bool stored) { finish(serial, stored); });
    for (Active &load : m_active) {
        if (load.serial == serial) {
            load.cancel = std::move(cancel);
            // The timer is not stopped when the load ends; it then finds no entry with its serial.
            // Turning slow frees a place without ending a load, hence the pump().
            QTimer::singleShot(m_dependencies.slowLoadAfterMs, this, [this, serial] {
                for (Active &running : m_active) {
                    if (running.serial == serial) {
                        running.slow = true;
                        pump();
                        return;
                    }
                }
            });
            break;
        }
    }
}

void SocialPreviewService::finish(quint64 serial, bool stored) {
    for (qsizetype k = 0; k < m_active.size(); ++k) {
        if (m_active[k].serial != serial)
            continue;
        const QUuid id = m_active.takeAt(k).id;
        // The id is released before the signal, so a slot may enqueue the same item again.
        m_queuedItemIDs.remove(id);
        Q_EMIT loadFinished(id, stored);
        pump();
        return;
    }
}

bool SocialPreviewService::endOldestSlowLoad() {
    for (qsizetype k = 0; k < m_active.size(); ++k) {
        if (!m_active[k].slow)
            continue;
        // Removed before it is cancelled, so a late completion cannot report the same load twice.
        // pump() is the caller and goes on to fill the place, so it is not called here.
        const Active ended = m_active.takeAt(k);
        if (ended.cancel)
            ended.cancel();
        m_queuedItemIDs.remove(ended.id);
        Q_EMIT loadFinished(ended.id, false);
        return true;
    }
    return false;
}

LinkMetadataProvider::Cancel SocialPreviewService::loadPreview(const Pending &pending,
                                                               std::function<void(bool stored)> done) {
    const ItemPtr item = pending.item;
    const std::optional<QUrl> url = item->linkURL();
    // Checked again because the item may have changed, or its context gone, while it waited in the
    // queue.
    if (!pending.context || item->socialPreviewImageDataByteCount() || !url ||
        isGone(item, *pending.context)) {
        // Queued, so finish() runs after start() has returned and a run of stale items does not
        // nest pump() calls. The empty cancel returned below is why callers test it before
        // calling.
        QMetaObject::invokeMethod(
            this, [done] { done(false); }, Qt::QueuedConnection);
        return {};
    }
    const QPointer<ModelContext> context = pending.context;
    // A deletion while the page loads ends the load before the image is fetched; one while the
    // image loads drops the image.
    const auto stillWanted = [item, context] { return context && !isGone(item, *context); };
    return m_dependencies.provider->fetchPreviewImage(
        *url, stillWanted, [this, item, context, done](std::optional<QByteArray> bytes) {
            bool stored = false;
            // The fetch took time, so the item is checked afresh. The context is tested before it
            // is dereferenced, and the decoding check comes last as it need not run for an
            // unwanted picture.
            if (bytes && context && !item->socialPreviewImageDataByteCount() && !isGone(item, *context) &&
                isAcceptableImage(*bytes, m_dependencies.imageAllocationLimitMB))
                stored = storePreview(item, *context, *bytes);
            done(stored);
        });
}

bool SocialPreviewService::storePreview(const ItemPtr &item, ModelContext &context, const QByteArray &bytes) {
    item->setSocialPreviewImageData(ImageDownsampler::downsampledLinkPreviewImageData(bytes));
    // The byte count is refreshed before the save so that both changes are saved together.
    item->refreshStoredDataByteCount();
    // A failed save keeps the change pending, as every other save of the history does.
    if (const std::optional<StoreError> error = context.save())
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
    if (m_dependencies.storageBudget)
        m_dependencies.storageBudget->scheduleCleanup(context);
    return true;
}

bool SocialPreviewService::isGone(const ItemPtr &item, ModelContext &context) {
    if (item->isDeleted() || item->deletedAt())
        return true;
    if (item->modelContext() != &context)
        return true;
    // Another writer may have removed the row without this object hearing of it.
    FetchDescriptor<Item> same(Predicate::equal(Item::Id, QVariant::fromValue(item->id())));
    same.propertiesToFetch = QVector<int>{Item::Id};
    const StoreResult<qint64> count = context.fetchCount(same);
    if (!count) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(count.error(), "fetch");
        // When the store cannot answer, the item counts as gone and gets no preview.
        return true;
    }
    return *count == 0;
}

bool SocialPreviewService::isAcceptableImage(const QByteArray &bytes, int allocationLimitMB) {
    // Raster formats only: a vector image can name further files to draw.
    static const QList<QByteArray> raster{"png", "jpeg", "jpg",  "gif",  "webp",
                                          "bmp", "ico",  "avif", "heic", "heif"};
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged by the bytes themselves. Bytes of no known format give an empty name,
    // which the list below does not hold.
    reader.setDecideFormatFromContent(true);
    if (!raster.contains(reader.format().toLower()))
        return false;
    // Checked here, before a pixel is decoded: Qt's reader keeps only the process's one limit, set
    // for copied images. A picture that names no size is not taken from the web.
    if (!ImageDecodeLimit::decodedByteCount(reader) || ImageDecodeLimit::exceeds(reader, allocationLimitMB))
        return false;
    // A sound header can precede damaged pixels, so the whole picture is decoded once; the result
    // is dropped and the caller keeps the original bytes.
    return !reader.read().isNull();
}
