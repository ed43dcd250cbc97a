/*
 * Serves the pasteboard from QClipboard, using a change count to decide when content must be read
 * again. Clipboard notifications and our own writes both move that count, and currentSnapshot()
 * reads through the plan only when its cached snapshot carries an older one. The other getters ask
 * the clipboard's current QMimeData directly each time. Writes build a QMimeData in mimeDataFor(),
 * with a subclass that delays waiting when some bytes are still being made.
 */
#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QtPasteboard::QtPasteboard(QObject *parent)
    : Pasteboard(parent) {
    // QClipboard needs a GUI application. Without one the pointer stays null: the getters return
    // nothing, snapshots are read from an empty source, and writes return false.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_clipboard = QGuiApplication::clipboard();
    if (m_clipboard)
        connect(m_clipboard, &QClipboard::dataChanged, this, &QtPasteboard::noteChange);
}

namespace {

// The clipboard's content as Qt hands it over; each data call may be a transfer from the owner.
class MimeDataSource : public ClipboardTargetSource {
public:
    explicit MimeDataSource(const QMimeData *mime)
        : m_mime(mime) {}
    std::optional<QStringList> targets() override {
        if (!m_mime)
            return std::nullopt;
        return m_mime->formats();
    }
    std::optional<QByteArray> transfer(const QString &target) override {
        // data() returns empty bytes for a missing format too, so hasFormat() is what tells "not
        // offered" from "offered but empty".
        if (!m_mime || !m_mime->hasFormat(target))
            return std::nullopt;
        return m_mime->data(target);
    }

private:
    // Not owned: it belongs to the clipboard, so a source must not outlive the call that made it.
    const QMimeData *m_mime;
};

} // namespace

ClipboardSnapshotPtr QtPasteboard::currentSnapshot() const {
    if (!m_snapshot || m_snapshot->changeCount != m_changeCount) {
        MimeDataSource source(m_clipboard ? m_clipboard->mimeData() : nullptr);
        // The temporary shared pointer from readPlan() lives until this whole statement ends, so
        // the plan survives the read even if another thread replaces it.
        m_snapshot =
            std::make_shared<const ClipboardSnapshot>(readSnapshot(source, readPlan().get(), m_changeCount));
    }
    return m_snapshot;
}

void QtPasteboard::noteChange() {
    // Counted before the signal, so that slots already see the new value. A write of ours that the
    // clipboard also reports counts twice, say from 4 to 6: compare counts for equality, not by
    // steps.
    ++m_changeCount;
    Q_EMIT changed();
}

QStringList QtPasteboard::types() const {
    const QMimeData *mime = m_clipboard ? m_clipboard->mimeData() : nullptr;
    if (!mime)
        return {};
    QStringList types;
    for (const QString &format : mime->formats()) {
        if (!isProtocolTarget(format) && !types.contains(format))
            types << format;
    }
    return types;
}

std::optional<QByteArray> QtPasteboard::data(const QString &type) const {
    const QMimeData *mime = m_clipboard ? m_clipboard->mimeData() : nullptr;
    if (!mime || isProtocolTarget(type) || !mime->hasFormat(type))
        return std::nullopt;
    return mime->data(type);
}

std::optional<QString> QtPasteboard::string() const {
    const QMimeData *mime = m_clipboard ? m_clipboard->mimeData() : nullptr;
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

std::optional<QImage> QtPasteboard::image() const {
    const QMimeData *mime = m_clipboard ? m_clipboard->mimeData() : nullptr;
    if (!mime || !mime->hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool QtPasteboard::write(const Contents &contents) {
    if (!m_clipboard)
        return false;
    // Our own write moves the count even where the clipboard reports no change for it.
    ++m_changeCount;
    m_clipboard->setMimeData(mimeDataFor(contents));
    return true;
}

bool QtPasteboard::writeWithPending(const Contents &contents, const QList<PendingData> &pending) {
    if (!m_clipboard)
        return false;
    // Moved before the clipboard is touched, so anything that runs during setMimeData() finds the
    // cached snapshot out of date. The clipboard then owns the QMimeData.
    ++m_changeCount;
    m_clipboard->setMimeData(mimeDataFor(contents, pending));
    return true;
}

namespace {

// Offers pending types among its formats and waits for their bytes only when one is asked for.
class PendingMimeData : public QMimeData {
public:
    explicit PendingMimeData(QList<Pasteboard::PendingData> pending)
        : m_pending(std::move(pending)) {}

    QStringList formats() const override {
        QStringList all = QMimeData::formats();
        for (const Pasteboard::PendingData &entry : m_pending) {
            if (!all.contains(entry.type))
                all << entry.type;
        }
        return all;
    }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override {
        // Pending entries are searched before the stored data, so a type present in both is
        // answered with the pending bytes.
        for (const Pasteboard::PendingData &entry : m_pending) {
            if (entry.type != type)
                continue;
            try {
                // Blocks the thread that asked until the bytes are made; later requests get the
                // same result at once, as the future is shared.
                return entry.bytes.get();
            } catch (const std::future_error &) {
                return QVariant(); // its maker was dropped unstarted (the application quitting)
            }
        }
        return QMimeData::retrieveData(type, preferred);
    }

private:
    QList<Pasteboard::PendingData> m_pending;
};

} // namespace

QMimeData *QtPasteboard::mimeDataFor(const Contents &contents, const QList<PendingData> &pending) {
    QMimeData *mime = pending.isEmpty() ? new QMimeData : new PendingMimeData(pending);
    for (const auto &[type, bytes] : contents) {
        if (type == textType)
            mime->setText(QString::fromUtf8(bytes));
        else
            mime->setData(type, bytes);
    }
    return mime;
}
