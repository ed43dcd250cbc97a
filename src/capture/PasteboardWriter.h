#pragma once

#include "platform/clipboard/Pasteboard.h"
#include "platform/store/DeferredBytes.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

class MonotonicClock;
class ToastWindowManager;

// Every write of the application to the clipboard goes through here, so that capture never takes
// it for a copy: the guard is raised before the write, the content goes out with the private
// marker type (NeverKeptContent::ownWriteMarkerType), the resulting change count is noted, and the
// guard falls 0.5 s later.
class PasteboardWriter {
public:
    static constexpr std::chrono::milliseconds guardDuration{500};

    PasteboardWriter(Pasteboard &pasteboard, ToastWindowManager &manager, MonotonicClock &clock);

    bool writeText(const QString &text);
    // TIFF bytes; offered as PNG too, which more Linux applications paste. The PNG is made on a
    // worker thread; a paste target that asks for it before it is ready waits for it.
    // digest: the bytes' digest when the caller has it (Item::imageDigest()), else it is computed.
    bool writeImage(const QByteArray &tiff, const std::optional<QString> &digest = std::nullopt);
    // A stored image (Item::deferredImageData()) of `byteCount` bytes, offered as TIFF and PNG
    // while both are still being made: it is read, decoded and written as PNG on a worker, never
    // on the calling thread, and a paste that asks before they are ready waits for them where the
    // clipboard serves it. digest: Item::imageDigest(), when the item has it.
    bool writeImage(DeferredBytes image, qint64 byteCount, const std::optional<QString> &digest);
    // A file, as the file managers exchange it.
    bool writeFile(const QString &path);
    // Empties the clipboard but for the marker: a copy that found nothing to write still takes the
    // clipboard, as a write would. True when the clipboard took it.
    bool writeMarkerOnly();

private:
    bool write(const QList<std::pair<QString, QByteArray>> &content,
               const QList<Pasteboard::PendingData> &pending = {});

    Pasteboard &m_pasteboard;
    ToastWindowManager &m_manager;
    MonotonicClock &m_clock;
};
