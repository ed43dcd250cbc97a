#pragma once

#include "platform/clipboard/ClipboardSnapshot.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The desktop's clipboard as capture and the application's own writes see it. Types are MIME
// types (X11 target names come through as they are). The clipboard keeps no change count of its
// own; this layer counts every change of content and every write of ours, so that asking whether
// anything changed costs one integer read and never talks to the clipboard's owner.
class Pasteboard : public QObject {
    Q_OBJECT

public:
    static inline const QString textType = QStringLiteral("text/plain");
    static inline const QString uriListType = QStringLiteral("text/uri-list");
    static inline const QString tiffType = QStringLiteral("image/tiff");
    static inline const QString pngType = QStringLiteral("image/png");

    using Contents = QList<std::pair<QString, QByteArray>>;
    // Data of a type offered at once whose bytes are still being made off the main thread: they are
    // waited for only when a paste target asks for that type.
    struct PendingData {
        QString type;
        std::shared_future<QByteArray> bytes;
    };

    explicit Pasteboard(QObject *parent = nullptr);
    ~Pasteboard() override;

    virtual qint64 changeCount() const = 0;

    // What capture should transfer for each change. Until one is set only the types are read.
    // readPlan() may be called from any thread: a reader's own thread asks for it at each change.
    void setReadPlan(std::shared_ptr<const ClipboardReadPlan> plan);
    std::shared_ptr<const ClipboardReadPlan> readPlan() const;
    // The content of the latest change that has been read, read through the plan; its own
    // changeCount says which change that is. Reading may lag behind changeCount(): a change whose
    // snapshot is still being read is announced by snapshotRead() once it is. Never blocks.
    virtual ClipboardSnapshotPtr currentSnapshot() const = 0;
    // The reader of this change's snapshot has taken what it needs (it keeps its own reference
    // while it does): the pasteboard keeps the types only, so that a large copy is not held here
    // for as long as it stays on the clipboard. currentSnapshot() then answers without content.
    virtual void releaseSnapshotContent(qint64 changeCount) { (void)changeCount; }
    // Reads a stored copy back, on any thread: its bytes, or nothing once it is no longer stored
    // (deleted, say).
    using StoredReader = std::function<std::optional<QByteArray>()>;
    // A change's text or image as the history stored it.
    struct StoredContent {
        enum class Kind { Text, Image };
        Kind kind = Kind::Text;
        // The clipboard's bytes it was stored from: the text's very UTF-8 bytes, or the image's
        // bytes under the image type they were read as.
        QByteArray clipboardBytes;
        // Gives the stored form back: the same UTF-8 text, or the image as TIFF.
        StoredReader read;
    };
    // The text or image of this change has been stored: a clipboard that keeps the change's
    // content for when its application quits need not keep those bytes as well. By default
    // nothing is kept.
    virtual void contentStored(qint64 changeCount, StoredContent stored) {
        (void)changeCount;
        (void)stored;
    }
    // What contentStored() named for this change has been deleted from the history. A clipboard
    // that serves it from there offers it no more, for good: deleted content does not come back to
    // the clipboard, not even when the deletion is undone.
    virtual void storedContentDeleted(qint64 changeCount) { (void)changeCount; }

    // The offered types; the X11 selection protocol's own targets are left out.
    virtual QStringList types() const = 0;
    // The data of one type; nothing when the type is not offered.
    virtual std::optional<QByteArray> data(const QString &type) const = 0;
    // The plain text; nothing when none is offered.
    virtual std::optional<QString> string() const = 0;
    // An image built from whichever offered image type can be read; nothing when none can.
    virtual std::optional<QImage> image() const = 0;
    // Replaces the content with these types and data at once (text/plain as UTF-8) and moves the
    // change count. False when nothing could be written.
    virtual bool write(const Contents &contents) = 0;
    // The same, with further types offered after `contents` whose bytes may not be ready yet. A
    // clipboard that cannot hand data out on request (the default) waits for them first.
    virtual bool writeWithPending(const Contents &contents, const QList<PendingData> &pending);

    // Targets that describe the selection rather than content.
    static bool isProtocolTarget(const QString &type);

protected:
    // Called after setReadPlan(), on the caller's thread.
    virtual void readPlanChanged() {}

    // Reads one change through the plan: the types first, then what the plan transfers.
    static ClipboardSnapshot readSnapshot(ClipboardTargetSource &source, const ClipboardReadPlan *plan,
                                          qint64 changeCount);

private:
    mutable std::mutex m_readPlanMutex;
    std::shared_ptr<const ClipboardReadPlan> m_readPlan;

Q_SIGNALS:
    // The change count moved.
    void changed();
    // A snapshot was read; currentSnapshot() has it.
    void snapshotRead();
};
