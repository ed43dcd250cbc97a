#pragma once

#include "model/StorageContentType.h"
#include "platform/sqlite/StoreError.h"
#include "platform/store/StoreResult.h"
#include "platform/store/StoreSession.h"
#include "platform/system/SerialWorker.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <optional>

class ModelContext;

// What the live history holds: how many items and how many bytes, in all and per content type.
// An item counts its stored byte count, or, while that is still 0, the UTF-8 lengths of its texts
// and the sizes of its images (never the file size text or the source application).
struct StorageUsageFigures {
    qint64 itemCount = 0;
    qint64 totalBytes = 0;
    // By lower-cased content type; an item of another type counts only in the two totals.
    QHash<StorageContentType, qint64> bytesByType;

    qint64 bytes(StorageContentType type) const { return bytesByType.value(type); }
    bool operator==(const StorageUsageFigures &other) const = default;

    // The figures of the store's live items (not marked deleted, not set aside), in one aggregate
    // the store computes without loading items or image bytes.
    static StoreResult<StorageUsageFigures> read(ModelContext &context);
};

Q_DECLARE_METATYPE(StorageUsageFigures)

// Keeps the usage figures of a store current for a page that shows them: reads them on a serial
// worker of its own, through a connection of its own, at start and again after every save of the
// main context (saves during a reading lead to one more), and tells each new reading. Main thread
// only.
class StorageUsageQuery : public QObject {
    Q_OBJECT

public:
    StorageUsageQuery(ModelContext &mainContext, StoreConnectionSource source, QObject *parent = nullptr);
    // Waits for a reading in progress.
    ~StorageUsageQuery() override;

    // Reads the figures now (or once more after the reading in progress).
    void refresh();
    const std::optional<StorageUsageFigures> &figures() const { return m_figures; }
    bool isReading() const { return m_reading; }

Q_SIGNALS:
    void figuresChanged(const StorageUsageFigures &figures);
    // A reading failed; the last figures stay.
    void readingFailed(const StoreError &error);

private:
    void startReading();
    void readingDone(const StoreResult<StorageUsageFigures> &result);

    QPointer<ModelContext> m_mainContext;
    StoreConnectionSource m_source;
    std::optional<StorageUsageFigures> m_figures;
    bool m_reading = false;
    bool m_againAfter = false;
    // One reading at a time; waited for before this object goes.
    SerialWorker m_worker;
};
