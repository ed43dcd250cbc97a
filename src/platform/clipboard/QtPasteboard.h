#pragma once

#include "platform/clipboard/Pasteboard.h"

class QClipboard;
class QMimeData;

// The pasteboard over QClipboard (on X11, the CLIPBOARD selection).
class QtPasteboard : public Pasteboard {
    Q_OBJECT

public:
    explicit QtPasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    std::optional<QImage> image() const override;
    ClipboardSnapshotPtr currentSnapshot() const override;
    bool write(const Contents &contents) override;
    bool writeWithPending(const Contents &contents, const QList<PendingData> &pending) override;

    // The content of a write as QClipboard takes it: text/plain is set as text, so that it is
    // offered under every text target. Pending types are offered after the others and waited for
    // only when asked for (by a paste target, through the clipboard's owner on the main thread).
    static QMimeData *mimeDataFor(const Contents &contents, const QList<PendingData> &pending = {});

private:
    void noteChange();

    QClipboard *m_clipboard = nullptr;
    qint64 m_changeCount = 0;
    mutable ClipboardSnapshotPtr m_snapshot;
};
