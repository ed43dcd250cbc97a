#pragma once

#include "platform/clipboard/Pasteboard.h"

#include <QHash>

// A clipboard held in memory. copy() is another application's copy; write() is the application's
// own. Counts the reads of content so that tests can tell an idle tick from a reading one.
class FakePasteboard : public Pasteboard {
    Q_OBJECT

public:
    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    std::optional<QImage> image() const override;
    ClipboardSnapshotPtr currentSnapshot() const override;
    bool write(const Contents &contents) override;
    void releaseSnapshotContent(qint64 changeCount) override { m_released << changeCount; }
    // The changes whose snapshot content its reader said it had taken, in order.
    const QList<qint64> &releasedChanges() const { return m_released; }

    // Another application copies: the content is replaced and the count moves.
    void copy(const Contents &contents);
    void copyText(const QString &text);
    void setWritable(bool writable) { m_writable = writable; }
    // Reads each copy as it is made and announces the change with its content, as the X11
    // clipboard's own reader does, instead of when a snapshot is first asked for.
    void setReadsAhead(bool readsAhead) { m_readsAhead = readsAhead; }
    int contentReads() const { return m_contentReads; }
    // Transfers made by snapshots, per type ("TARGETS" for the list of types), since the start.
    int transfers(const QString &type) const { return m_transfers.value(type); }
    const QHash<QString, int> &transfers() const { return m_transfers; }

private:
    Contents m_contents;
    qint64 m_changeCount = 0;
    bool m_writable = true;
    bool m_readsAhead = false;
    mutable int m_contentReads = 0;
    mutable QHash<QString, int> m_transfers;
    mutable ClipboardSnapshotPtr m_snapshot;
    QList<qint64> m_released;
};
