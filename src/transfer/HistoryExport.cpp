#include "transfer/HistoryExport.h"

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "transfer/ExportFileWriter.h"
#include "transfer/ExportedClipboardItem.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <numeric>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Items read from the store at a time: their texts are held together, their image values not.
constexpr int itemsPerRead = 200;

// The export as it is written: a hidden file beside the chosen name, renamed over that name once
// complete and on the disk, and removed otherwise. The rename replaces whatever the name is, a
// symbolic link included, and never writes through a link into the file it points to. For tests,
// the disk can be made to fill up as a real one does.
class ExportTempFile : public QTemporaryFile {
public:
    explicit ExportTempFile(const QString &path)
        : QTemporaryFile(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                         QStringLiteral(".XXXXXX"))
        , m_path(path) {}

    // Unbuffered: the export buffers its own writes, and a failure shows at the write that met it.
    bool open() { return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    // The next write is cut short, as the system cuts a write that fills the disk (the short count
    // comes without a reason); every write after it goes to a device that has no space left, so the
    // system itself fails it (ENOSPC) and names why.
    void fillDisk() {
        if (m_disk == Disk::room)
            m_disk = Disk::filling;
    }

    // Puts the complete file in the chosen place; why not, when it could not.
    std::optional<QString> commit() {
        if (!flush())
            return errorString();
        if (::fsync(handle()) != 0)
            return qt_error_string(errno);
        const QByteArray written = QFile::encodeName(fileName());
        setAutoRemove(false);
        if (::rename(written.constData(), QFile::encodeName(m_path).constData()) != 0) {
            const int error = errno;
            ::unlink(written.constData());
            return qt_error_string(error);
        }
        return std::nullopt;
    }

protected:
    qint64 writeData(const char *data, qint64 length) override {
        if (m_disk == Disk::filling) {
            m_disk = Disk::full;
            if (length > 1)
                return QTemporaryFile::writeData(data, length / 2);
        }
        if (m_disk == Disk::full) {
            m_disk = Disk::fullDeviceInPlace;
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (full < 0) {
                setErrorString(qt_error_string(ENOSPC));
                return -1;
            }
            ::dup2(full, handle());
            ::close(full);
        }
        return QTemporaryFile::writeData(data, length);
    }

private:
    enum class Disk { room, filling, full, fullDeviceInPlace };
    QString m_path;
    Disk m_disk = Disk::room;
};

} // namespace

HistoryExport::HistoryExport(StoreConnectionSource source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source)) {}

HistoryExport::~HistoryExport() {
    m_cancelled = true;
    m_worker.stop();
}

bool HistoryExport::start(const QString &path) {
    if (m_running)
        return false;
    m_running = true;
    m_cancelled = false;
    m_worker.run(
        this, [this, path](const OwnerMailbox &toOwner) { return write(path, toOwner); },
        [this](const Result &result) {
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

    ExportTempFile file(path);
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
        const qint64 permille = total == 0 ? 1000 : written * 1000 / total;
        if (permille == reportedPermille)
            return;
        reportedPermille = permille;
        toOwner.deliver([this, done = written, total] { Q_EMIT progressChanged(done, total); });
    };
    report();
    for (qsizetype start = 0; start < keys.size(); start += itemsPerRead) {
        const auto items = context.fetch<Item>(keys.mid(start, itemsPerRead));
        if (!items) {
            return failed(
                QStringLiteral("The history could not be read (%1).").arg(items.error().description()));
        }
        for (const ItemPtr &item : *items) {
            if (m_cancelled)
                return cancelled;
            if (m_writeFailure && m_writeFailure(written))
                file.fillDisk();
            if (!writer.write(ExportedClipboardItem::fromItem(*item)))
                return writeFailed();
            ++written;
            report();
        }
    }
    if (!writer.finish())
        return writeFailed();
    if (m_cancelled)
        return cancelled;
    if (const std::optional<QString> error = file.commit())
        return failed(QStringLiteral("The file could not be written: %1.").arg(*error));
    return Result{Result::Outcome::exported, written, {}};
}
