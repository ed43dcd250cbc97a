/*
 * Sums the count and bytes of the live items in one aggregate query and keeps the result current.
 * A save of the main context or a direct call lands in refresh, which starts a reading or, while
 * one runs, only notes that another is due. readingDone stores and announces the result, then
 * starts the noted reading. The work runs on the worker through its own session when the source
 * can connect, otherwise directly on the main context.
 */
#include "settings/StorageUsage.h"

#include "model/Item.h"
#include "platform/store/ModelContext.h"

StoreResult<StorageUsageFigures> StorageUsageFigures::read(ModelContext &context) {
    FetchRequest live;
    live.entity = Item::entityIndex();
    live.predicate = Predicate::isNull(Item::DeletedAt);
    const auto sums =
        context.fetchLowercasedSizeSums(live, Item::ContentType, Item::StoredDataByteCount,
                                        {Item::TextContent, Item::ImageData, Item::PreviewImageData,
                                         Item::Note, Item::ExtractedText, Item::SocialPreviewImageData});
    if (!sums)
        return sums.error();
    StorageUsageFigures figures;
    for (auto it = sums->cbegin(); it != sums->cend(); ++it) {
        figures.itemCount += it->count;
        figures.totalBytes += it->bytes;
        if (const auto type = StorageContentTypes::fromRawValue(it.key()))
            figures.bytesByType[*type] += it->bytes;
    }
    return figures;
}

StorageUsageQuery::StorageUsageQuery(ModelContext &mainContext, StoreConnectionSource source, QObject *parent)
    : QObject(parent)
    , m_mainContext(&mainContext)
    , m_source(std::move(source)) {
    // Only connects: figures() stays empty until a first refresh has been answered.
    connect(&mainContext, &ModelContext::didSave, this, &StorageUsageQuery::refresh);
}

StorageUsageQuery::~StorageUsageQuery() {
    m_worker.stop();
}

void StorageUsageQuery::refresh() {
    // Several saves during one reading set the same flag, so they cost one further reading in all.
    if (m_reading) {
        m_againAfter = true;
        return;
    }
    startReading();
}

void StorageUsageQuery::startReading() {
    m_reading = true;
    // Cleared before the store is read, so a save that arrives from here on asks for another
    // reading.
    m_againAfter = false;
    if (!m_source.canConnect()) {
        // An in-memory store has no second connection: its figures are read here.
        if (m_mainContext)
            readingDone(StorageUsageFigures::read(*m_mainContext));
        return;
    }
    // The source is copied into the task, so the reading itself uses none of this object's
    // members.
    m_worker.run(
        this,
        [source = m_source] {
            StoreError error;
            if (auto session = StoreSession::begin(source, StoreSession::Mode::Read, &error))
                return StorageUsageFigures::read(session->context());
            return StoreResult<StorageUsageFigures>(error);
        },
        [this](const StoreResult<StorageUsageFigures> &result) { readingDone(result); });
}

void StorageUsageQuery::readingDone(const StoreResult<StorageUsageFigures> &result) {
    m_reading = false;
    if (result) {
        // Empty figures differ from any result, so the first successful reading is announced even
        // when its totals are all zero.
        const bool changed = m_figures != *result;
        m_figures = *result;
        if (changed)
            Q_EMIT figuresChanged(*m_figures);
    } else {
        Q_EMIT readingFailed(result.error());
    }
    // Reached after a failure too, so a save noted during a failed reading still gets its own.
    if (m_againAfter)
        startReading();
}
