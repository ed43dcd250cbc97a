/*
 * Runs an export as one job on the worker: the main thread starts it and may flag a cancellation,
 * while write() does all the reading and writing and returns the Result that finished() carries.
 * The order of the items is settled first, from timestamps and keys alone, before the file is
 * created. Whole items are then fetched a slice of keys at a time, converted and written one by
 * one, and the file is committed last.
 */
#include "transfer/HistoryExport.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "transfer/ExportFileWriter.h"
#include "transfer/ExportTempFile.h"
#include "transfer/ExportedClipboardItem.h"

#include <algorithm>
#include <numeric>

namespace {

// Items read from the store at a time: their texts are held together, their image values not.
constexpr int itemsPerRead = 200;

} // namespace

HistoryExport::HistoryExport(StoreConnectionSource source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source)) {}

HistoryExport::~HistoryExport() {
    // Set before stop(), so that a running write() ends at its next item and the wait doesn't last
    // for the rest of the history.
    m_cancelled = true;
    m_worker.stop();
}

bool HistoryExport::start(const QString &path) {
    if (m_running)
        return false;
    m_running = true;
    // A cancellation left from an earlier export would otherwise end this one at its first item.
    m_cancelled = false;
    m_worker.run(
        this, [this, path](const OwnerMailbox &toOwner) { return write(path, toOwner); },
        [this](const Result &result) {
            // Cleared before the signal, so a slot connected to finished() can start the next
            // export at once.
            m_running = false;
            Q_EMIT finished(result);
        });
    return true;
}

void HistoryExport::cancel() {
    m_cancelled = true;
}

HistoryExport::Result HistoryExport::write(const QString &path, const OwnerMailbox &toOwner) {
    auto failed = [](const QString &why) { return Result{Result::Outcome::failed, 0, why}; };
    const Result cancelled{Result::Outcome::cancelled, 0, {}};

    StoreError error;
    std::unique_ptr<StoreSession> session = StoreSession::begin(m_source, StoreSession::Mode::Read, &error);
    if (!session)
        return failed(QStringLiteral("The history could not be read (%1).").arg(error.description()));
    ModelContext &context = session->context();

    // The live items, newest first; equal times newest stored first.
    FetchRequest live;
    live.entity = Item::entityIndex();
    live.predicate = Predicate::isNull(Item::DeletedAt);
    const auto rows = context.fetchValues(live, {{Item::Timestamp, FetchedColumn::Kind::Stored}});
    if (!rows)
        return failed(QStringLiteral("The history could not be read (%1).").arg(rows.error().description()));
    // Positions are sorted, not rows, because timestamps and keys are looked up by the same index.
    // Keys 1, 2, 3 with times 5, 9, 5 come out as 2, 3, 1.
    QVector<qsizetype> order(rows->size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const double ta = rows->value(a, 0).toDouble();
        const double tb = rows->value(b, 0).toDouble();
        return ta != tb ? ta > tb : rows->keys[a] > rows->keys[b];
    });
    QVector<qint64> keys;
    keys.reserve(order.size());
    for (qsizetype index : std::as_const(order))
        keys.append(rows->keys[index]);
    const qint64 total = keys.size();

    // Held for the whole export, so that each item's collections are found in memory.
    const auto collections = context.fetch(FetchDescriptor<CategoryDefinition>());
    if (!collections)
        return failed(
            QStringLiteral("The history could not be read (%1).").arg(collections.error().description()));

    const std::unique_ptr<ExportTempFile> opened =
        m_makeFile ? m_makeFile(path) : std::make_unique<ExportTempFile>(path);
    ExportTempFile &file = *opened;
    if (!file.open())
        return failed(QStringLiteral("The file could not be written: %1.").arg(file.errorString()));
    // The whole history in clear: for its owner alone, whatever the umask.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ExportFileWriter writer(file);
    // The device's own reason (a full disk, say), read before the unfinished file is removed.
    auto writeFailed = [&] {
        return failed(QStringLiteral("The file could not be written: %1.").arg(writer.errorString()));
    };
    if (!writer.begin())
        return writeFailed();

    qint64 written = 0;
    qint64 reportedPermille = -1;
    auto report = [&] {
        // An empty history counts as complete, which also avoids dividing by zero. With 5000
        // items, the counts 1 to 4 still give 0 and send nothing; the fifth gives 1 and is
        // reported.
        const qint64 permille = total == 0 ? 1000 : written * 1000 / total;
        if (permille == reportedPermille)
            return;
        reportedPermille = permille;
        // The count is copied into the closure, as written goes on changing here before the main
        // thread runs it.
        toOwner.deliver([this, done = written, total] { Q_EMIT progressChanged(done, total); });
    };
    report();
    // 450 items are read as 200, 200 and 50: mid() shortens the last slice.
    for (qsizetype start = 0; start < keys.size(); start += itemsPerRead) {
        const auto items = context.fetch<Item>(keys.mid(start, itemsPerRead));
        if (!items) {
            return failed(
                QStringLiteral("The history could not be read (%1).").arg(items.error().description()));
        }
        for (const ItemPtr &item : *items) {
            if (m_cancelled)
                return cancelled;
            if (!writer.write(ExportedClipboardItem::fromItem(*item)))
                return writeFailed();
            ++written;
            report();
        }
    }
    if (!writer.finish())
        return writeFailed();
    // The last point at which a cancellation counts, and the only one for an empty history, whose
    // loop never runs. Once commit() succeeds the result is exported.
    if (m_cancelled)
        return cancelled;
    if (const std::optional<QString> error = file.commit())
        return failed(QStringLiteral("The file could not be written: %1.").arg(*error));
    return Result{Result::Outcome::exported, written, {}};
}
