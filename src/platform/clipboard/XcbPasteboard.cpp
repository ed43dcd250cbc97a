#include "platform/clipboard/XcbPasteboard.h"

#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <optional>
#include <utility>

#include <xcb/xcb.h>

namespace {

// Serves a read plan from content already transferred.
class ContentSource : public ClipboardTargetSource {
public:
    explicit ContentSource(const X11ClipboardManager::Content &content)
        : m_content(content) {}
    std::optional<QStringList> targets() override {
        QStringList names;
        for (const auto &entry : m_content)
            names << entry.first;
        return names;
    }
    std::optional<QByteArray> transfer(const QString &target) override {
        for (const auto &entry : m_content) {
            if (entry.first == target)
                return entry.second;
        }
        return std::nullopt;
    }

private:
    const X11ClipboardManager::Content &m_content;
};

// The bytes a snapshot's text was read from, and whether they are Latin-1 (STRING; every other
// text target is UTF-8); nothing when no text target was transferred.
std::optional<std::pair<bool, QByteArray>> textBytes(const ClipboardSnapshot &snapshot) {
    for (auto it = snapshot.data.cbegin(); it != snapshot.data.cend(); ++it) {
        if (X11ClipboardManager::isTextTarget(it.key()))
            return std::pair{it.key() == QLatin1String("STRING"), it.value()};
    }
    return std::nullopt;
}

// The same content as read by a plan: the same text (under whichever text target it came) and the
// same bytes of every other type. `b` may be kept without its text (textFromBytes): its text is
// then that of its text target's bytes. Or b's text may have been stored (storedText, its byte
// count), its text targets left out: then `a` must hold a text of that many bytes, which the
// caller knows to be the stored one. Likewise b's image (storedImage), its image targets left out:
// then `a` must offer one of them, whose bytes the stored image was converted to; the caller says
// so too of a take-over of b's owner, which offers b's picture under more types than were read.
bool sameContent(const ClipboardSnapshot &a, const ClipboardSnapshot &b, bool textFromBytes,
                 std::optional<qsizetype> storedText = std::nullopt, bool storedImage = false) {
    if (storedImage &&
        std::none_of(a.types.cbegin(), a.types.cend(), X11ClipboardManager::isStoredImageTarget))
        return false;
    if (storedText) {
        const std::optional<std::pair<bool, QByteArray>> aBytes = textBytes(a);
        if (!aBytes || aBytes->first || aBytes->second.size() != *storedText)
            return false;
    } else if (textFromBytes) {
        const std::optional<std::pair<bool, QByteArray>> aBytes = textBytes(a);
        const std::optional<std::pair<bool, QByteArray>> bBytes = textBytes(b);
        if (!a.hasText() || !bBytes)
            return false;
        if (aBytes && aBytes->first == bBytes->first) {
            if (aBytes->second != bBytes->second)
                return false;
        } else if (*a.decodedText() != (bBytes->first ? QString::fromLatin1(bBytes->second)
                                                      : QString::fromUtf8(bBytes->second))) {
            return false;
        }
    } else if (a.text != b.text || a.textUtf8 != b.textUtf8) {
        return false;
    }
    const auto others = [storedImage](const ClipboardSnapshot &snapshot) {
        QHash<QString, QByteArray> kept;
        for (auto it = snapshot.data.cbegin(); it != snapshot.data.cend(); ++it) {
            if (!X11ClipboardManager::isTextTarget(it.key()) &&
                !(storedImage && X11ClipboardManager::isStoredImageTarget(it.key())))
                kept.insert(it.key(), it.value());
        }
        return kept;
    };
    return others(a) == others(b);
}

// Whether the snapshot read a picture.
bool hasImage(const ClipboardSnapshot &snapshot) {
    return std::any_of(snapshot.data.keyBegin(), snapshot.data.keyEnd(),
                       X11ClipboardManager::isStoredImageTarget);
}

// The snapshot without its content: what is left once its reader has taken what it needs.
ClipboardSnapshotPtr typesOnly(const ClipboardSnapshot &snapshot) {
    auto light = std::make_shared<ClipboardSnapshot>();
    light->changeCount = snapshot.changeCount;
    light->answered = snapshot.answered;
    light->types = snapshot.types;
    return light;
}

} // namespace

XcbPasteboard::XcbPasteboard(std::chrono::milliseconds transferTimeout, QObject *parent,
                             bool keepClipboardAlive)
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
        transferTimeout, nullptr, X11ClipboardReader::defaultImageAnswerTimeout,
        [this] {
            const std::shared_ptr<const ClipboardReadPlan> plan = readPlan();
            return plan ? plan->askedWithTargets() : QStringList();
        });
    connect(m_reader.get(), &X11ClipboardReader::changeRead, this, &XcbPasteboard::takeChange);
    if (keepClipboardAlive && m_reader->isRunning()) {
        m_manager = std::make_unique<X11ClipboardManager>(
            [this](const X11ClipboardManager::Content &content) { return mayKeepAlive(content); },
            transferTimeout);
        // Gone before the toolkit's clipboard, which asks a manager to keep its content at quit.
        if (QCoreApplication *application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_manager->stop(); });
    }
}

XcbPasteboard::~XcbPasteboard() {
    // Both threads call back into this object's read plan.
    m_manager.reset();
    m_reader.reset();
}

bool XcbPasteboard::isManagerWindow(quint32 window) const {
    return window != 0 && m_manager && window == m_manager->window();
}

bool XcbPasteboard::mayKeepAlive(const X11ClipboardManager::Content &content) const {
    const std::shared_ptr<const ClipboardReadPlan> plan = readPlan();
    if (!plan)
        return true;
    ContentSource source(content);
    QStringList types;
    for (const auto &entry : content)
        types << entry.first;
    return !plan->isPrivate(source, types);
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
    const bool foreign = change.owner != 0 && !isOwnWindow(change.owner) && !isManagerWindow(change.owner);
    qint64 count = 0;
    bool moved = false;
    if (change.initial) {
        if (m_changeCount != 0)
            return; // something newer has happened meanwhile
    } else if ((m_writtenThroughManager ? isManagerWindow(change.owner) : isOwnWindow(change.owner)) &&
               m_writeAwaitsNotice && m_changeCount == m_lastWriteCount) {
        // The notice of our own latest write: write() has counted it already.
        m_writeAwaitsNotice = false;
        count = m_changeCount;
    } else if (change.owner == 0 && m_manager && m_lastForeignOwner != 0 &&
               m_manager->keepsContentOf(m_lastForeignOwner)) {
        // The owner went and its content is about to be kept on the clipboard: for capture the
        // clipboard never emptied, and what it last read stays what it reads.
        return;
    } else if (isManagerWindow(change.owner) && change.snapshot.answered &&
               (!(m_lastForeignStoredText || m_lastForeignStoredImage) || m_lastForeignStoredDeleted ||
                m_manager->servesStoredContentOf(m_lastForeignOwner)) &&
               sameContent(change.snapshot, m_lastForeignChange, m_lastForeignTextFromBytes,
                           m_lastForeignStoredText,
                           m_lastForeignStoredImage || (hasImage(m_lastForeignChange) &&
                                                        m_manager->servesContentOf(m_lastForeignOwner)))) {
        // The clipboard kept alive with what was already read from its owner: not a new copy.
        count = m_changeCount;
    } else {
        count = ++m_changeCount;
        moved = true;
    }
    // An emptied clipboard and our own writes leave it: an owner that went is taken over with what
    // was last read from it. A copy that could not be read leaves nothing to compare with.
    if ((foreign && (moved || change.initial)) || (moved && isManagerWindow(change.owner))) {
        m_lastForeignChange = change.snapshot.answered ? change.snapshot : ClipboardSnapshot();
        m_lastForeignOwner = foreign ? change.owner : 0;
        m_lastForeignCount = count;
        m_lastForeignStoredText.reset();
        m_lastForeignStoredImage = false;
        m_lastForeignStoredDeleted = false;
        // Its bytes are shared with what the manager keeps; its decoded text would be a second
        // (and, in UTF-16, larger) copy of a large text.
        m_lastForeignTextFromBytes = m_lastForeignChange.hasText() && textBytes(m_lastForeignChange);
        if (m_lastForeignTextFromBytes) {
            m_lastForeignChange.text.reset();
            m_lastForeignChange.textUtf8.reset();
        }
    }
    // What was read from another application is kept, to stay on the clipboard should it quit; a
    // password manager's secret never is.
    if (m_manager && foreign) {
        X11ClipboardManager::Content content;
        for (auto it = change.snapshot.data.cbegin(); it != change.snapshot.data.cend(); ++it)
            content.append({it.key(), it.value()});
        if (!change.snapshot.answered || !mayKeepAlive(content))
            content.clear();
        m_manager->remember(change.owner, std::move(content));
    }
    auto snapshot = std::make_shared<ClipboardSnapshot>(change.snapshot);
    snapshot->changeCount = count;
    // Content read again for a change whose reader has had it already is not kept again.
    m_snapshot = count == m_releasedCount ? typesOnly(*snapshot) : ClipboardSnapshotPtr(std::move(snapshot));
    if (moved)
        Q_EMIT changed();
    Q_EMIT snapshotRead();
}

void XcbPasteboard::contentStored(qint64 changeCount, StoredContent stored) {
    if (!m_manager || m_lastForeignOwner == 0 || changeCount != m_lastForeignCount)
        return;
    const QByteArray &bytes = stored.clipboardBytes;
    // Only content kept as the very bytes that were stored: those the reader shared with capture.
    const auto isStoredBytes = [&](const QByteArray &kept) {
        return kept.constData() == bytes.constData() && kept.size() == bytes.size();
    };
    const bool image = stored.kind == StoredContent::Kind::Image;
    if (image) {
        const auto &data = m_lastForeignChange.data;
        const bool kept = std::any_of(data.cbegin(), data.cend(),
                                      [&](const QByteArray &value) { return isStoredBytes(value); });
        if (m_lastForeignStoredImage || !kept)
            return;
    } else {
        const std::optional<std::pair<bool, QByteArray>> kept = textBytes(m_lastForeignChange);
        if (m_lastForeignStoredText || !kept || kept->first || !isStoredBytes(kept->second))
            return;
    }
    const qsizetype size = bytes.size();
    m_manager->serveFromStore(m_lastForeignOwner, std::move(stored));
    m_storedCount = changeCount;
    m_storedOwner = m_lastForeignOwner;
    // The comparison with a take-over no longer needs these bytes either.
    const auto letGo = image ? X11ClipboardManager::isStoredImageTarget : X11ClipboardManager::isTextTarget;
    for (auto it = m_lastForeignChange.data.begin(); it != m_lastForeignChange.data.end();) {
        if (letGo(it.key()))
            it = m_lastForeignChange.data.erase(it);
        else
            ++it;
    }
    if (image) {
        m_lastForeignStoredImage = true;
    } else {
        m_lastForeignChange.text.reset();
        m_lastForeignChange.textUtf8.reset();
        m_lastForeignStoredText = size;
    }
}

void XcbPasteboard::storedContentDeleted(qint64 changeCount) {
    if (!m_manager || changeCount != m_storedCount)
        return;
    m_manager->storedContentDeleted(std::exchange(m_storedOwner, 0));
    m_storedCount = -1;
    if (changeCount == m_lastForeignCount)
        m_lastForeignStoredDeleted = true;
}

void XcbPasteboard::releaseSnapshotContent(qint64 changeCount) {
    m_releasedCount = changeCount;
    if (m_snapshot->changeCount == changeCount)
        m_snapshot = typesOnly(*m_snapshot);
}

QStringList XcbPasteboard::types() const {
    return m_snapshot->types;
}

std::optional<QByteArray> XcbPasteboard::data(const QString &type) const {
    if (isProtocolTarget(type))
        return std::nullopt;
    if (std::optional<QByteArray> bytes = m_snapshot->bytes(type))
        return bytes;
    if (type == textType && m_snapshot->textUtf8)
        return m_snapshot->textUtf8;
    if (type == textType && m_snapshot->text)
        return m_snapshot->text->toUtf8();
    return std::nullopt;
}

std::optional<QString> XcbPasteboard::string() const {
    return m_snapshot->decodedText();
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
    m_writtenThroughManager = !pending.isEmpty() && m_manager && m_manager->isRunning();
    if (m_writtenThroughManager) {
        m_manager->serveOwnCopy(contents, pending);
    } else {
        if (!m_clipboard)
            return false;
        m_clipboard->setMimeData(QtPasteboard::mimeDataFor(contents, pending));
    }
    m_lastWriteCount = ++m_changeCount;
    m_writeAwaitsNotice = true;
    Q_EMIT changed();
    return true;
}
