#include "platform/clipboard/XcbPasteboard.h"

#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

XcbPasteboard::XcbPasteboard(std::chrono::milliseconds transferTimeout, QObject *parent)
    : Pasteboard(parent) {
    auto unread = std::make_shared<ClipboardSnapshot>();
    unread->changeCount = -1;
    unread->answered = false;
    m_snapshot = unread;

    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (application) {
        m_clipboard = QGuiApplication::clipboard();
        if (auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>()) {
            const xcb_setup_t *setup = xcb_get_setup(x11->connection());
            m_ownIdBase = setup->resource_id_base;
            m_ownIdMask = setup->resource_id_mask;
        }
    }
    m_reader = std::make_unique<X11ClipboardReader>(
        [this](ClipboardTargetSource &source) {
            // Noted before the plan is looked up, so that a plan set meanwhile never misses it.
            m_readWithoutPlan.store(true);
            const std::shared_ptr<const ClipboardReadPlan> plan = readPlan();
            if (plan)
                m_readWithoutPlan.store(false);
            return readSnapshot(source, plan.get(), 0);
        },
        transferTimeout);
    connect(m_reader.get(), &X11ClipboardReader::changeRead, this, &XcbPasteboard::takeChange);
}

XcbPasteboard::~XcbPasteboard() {
    m_reader.reset(); // its thread calls back into this object's read plan
}

bool XcbPasteboard::isOwnWindow(quint32 window) const {
    return window != 0 && m_ownIdMask != 0 && (window & ~m_ownIdMask) == m_ownIdBase;
}

void XcbPasteboard::readPlanChanged() {
    // The content found at start may have been read before there was a plan, types only.
    if (m_changeCount == 0 && m_reader && m_readWithoutPlan.exchange(false))
        m_reader->readCurrentAgain();
}

void XcbPasteboard::takeChange(const X11ClipboardReader::Change &change) {
    qint64 count = 0;
    bool moved = false;
    if (change.initial) {
        if (m_changeCount != 0)
            return; // something newer has happened meanwhile
    } else if (isOwnWindow(change.owner) && m_writeAwaitsNotice && m_changeCount == m_lastWriteCount) {
        // The notice of our own latest write: write() has counted it already.
        m_writeAwaitsNotice = false;
        count = m_changeCount;
    } else {
        count = ++m_changeCount;
        moved = true;
    }
    auto snapshot = std::make_shared<ClipboardSnapshot>(change.snapshot);
    snapshot->changeCount = count;
    m_snapshot = std::move(snapshot);
    if (moved)
        Q_EMIT changed();
    Q_EMIT snapshotRead();
}

QStringList XcbPasteboard::types() const {
    return m_snapshot->types;
}

std::optional<QByteArray> XcbPasteboard::data(const QString &type) const {
    if (isProtocolTarget(type))
        return std::nullopt;
    if (std::optional<QByteArray> bytes = m_snapshot->bytes(type))
        return bytes;
    if (type == textType && m_snapshot->text)
        return m_snapshot->text->toUtf8();
    return std::nullopt;
}

std::optional<QString> XcbPasteboard::string() const {
    return m_snapshot->text;
}

std::optional<QImage> XcbPasteboard::image() const {
    for (auto it = m_snapshot->data.constBegin(); it != m_snapshot->data.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1String("image/")))
            continue;
        const QImage image = QImage::fromData(it.value());
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

bool XcbPasteboard::write(const Contents &contents) {
    return writeWithPending(contents, {});
}

bool XcbPasteboard::writeWithPending(const Contents &contents, const QList<PendingData> &pending) {
    if (!m_clipboard)
        return false;
    m_clipboard->setMimeData(QtPasteboard::mimeDataFor(contents, pending));
    m_lastWriteCount = ++m_changeCount;
    m_writeAwaitsNotice = true;
    Q_EMIT changed();
    return true;
}
