/*
 * Keeps one list of type and bytes pairs and a counter that goes up each time the list is
 * replaced. Direct reads search the list and raise m_contentReads, while snapshots read it through
 * a ContentsSource and raise the transfer count of each type, so the two ways of reading are
 * counted apart. Replacing the content moves the counter before changed() goes out, so a slot sees
 * both the new content and the new count.
 */
#include "support/FakePasteboard.h"

namespace {

class ContentsSource : public ClipboardTargetSource {
public:
    ContentsSource(const Pasteboard::Contents &contents, QHash<QString, int> &transfers)
        : m_contents(contents)
        , m_transfers(transfers) {}
    std::optional<QStringList> targets() override {
        ++m_transfers[QStringLiteral("TARGETS")];
        QStringList types;
        for (const auto &[type, bytes] : m_contents)
            types << type;
        return types;
    }
    std::optional<QByteArray> transfer(const QString &target) override {
        // Counted before the search, so asking for a type that is not offered counts as well.
        ++m_transfers[target];
        for (const auto &[type, bytes] : m_contents) {
            if (type == target)
                return bytes;
        }
        return std::nullopt;
    }

private:
    // Both members refer into the pasteboard; currentSnapshot() makes a source on the stack for
    // one read only.
    const Pasteboard::Contents &m_contents;
    QHash<QString, int> &m_transfers;
};

} // namespace

// Calls at the same change count share one snapshot and add no further transfers.
ClipboardSnapshotPtr FakePasteboard::currentSnapshot() const {
    // Read once per change, as the real clipboard is.
    if (!m_snapshot || m_snapshot->changeCount != m_changeCount) {
        ContentsSource source(m_contents, m_transfers);
        m_snapshot =
            std::make_shared<const ClipboardSnapshot>(readSnapshot(source, readPlan().get(), m_changeCount));
    }
    return m_snapshot;
}

QStringList FakePasteboard::types() const {
    ++m_contentReads;
    QStringList types;
    for (const auto &[type, bytes] : m_contents)
        types << type;
    return types;
}

std::optional<QByteArray> FakePasteboard::data(const QString &type) const {
    ++m_contentReads;
    for (const auto &[offered, bytes] : m_contents) {
        if (offered == type)
            return bytes;
    }
    return std::nullopt;
}

std::optional<QString> FakePasteboard::string() const {
    const std::optional<QByteArray> text = data(textType);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

std::optional<QImage> FakePasteboard::image() const {
    ++m_contentReads;
    for (const auto &[type, bytes] : m_contents) {
        if (!type.startsWith(QLatin1String("image/")))
            continue;
        // Bytes that do not decode are passed over, so a later image type can still supply the
        // picture.
        const QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

bool FakePasteboard::write(const Contents &contents) {
    if (!m_writable)
        return false;
    m_contents = contents;
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

void FakePasteboard::copy(const Contents &contents) {
    m_contents = contents;
    ++m_changeCount;
    // Fills the cache before changed() goes out, so a slot that asks for the snapshot causes no
    // new transfers.
    if (m_readsAhead)
        currentSnapshot();
    Q_EMIT changed();
    if (m_readsAhead)
        Q_EMIT snapshotRead();
}

void FakePasteboard::copyText(const QString &text) {
    copy({{textType, text.toUtf8()}});
}
