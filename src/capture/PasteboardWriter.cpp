#include "capture/PasteboardWriter.h"

#include "capture/ClipboardContentReader.h"
#include "capture/NeverKeptContent.h"
#include "capture/ToastWindowManager.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/clipboard/TransferPngWriter.h"
#include "platform/system/MonotonicClock.h"
#include "platform/system/WorkerPools.h"

#include <QImage>

#include <QPointer>
#include <QUrl>
#include <future>
#include <memory>

namespace {

// Written for the paste that asks for it, not to be kept: at the fastest level.
QByteArray pngOf(const QByteArray &imageBytes) {
    static const std::atomic<bool> never{false};
    return TransferPngWriter::write(QImage::fromData(imageBytes), never).value_or(QByteArray());
}

} // namespace

PasteboardWriter::PasteboardWriter(Pasteboard &pasteboard, ToastWindowManager &manager, MonotonicClock &clock)
    : m_pasteboard(pasteboard)
    , m_manager(manager)
    , m_clock(clock) {}

bool PasteboardWriter::writeText(const QString &text) {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(text);
    m_manager.setExplicitlyCopiedData(std::nullopt);
    return write({{Pasteboard::textType, text.toUtf8()}});
}

bool PasteboardWriter::writeImage(const QByteArray &tiff, const std::optional<QString> &digest) {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(std::nullopt);
    m_manager.setExplicitlyCopiedData(tiff, digest);
    Pasteboard::Contents content{{Pasteboard::tiffType, tiff}};
    // Decoding a large TIFF and encoding it as PNG takes seconds: it runs on a worker, and only a
    // paste target that asks for PNG waits for it. Whether the image can be read at all is told by
    // its header alone.
    QList<Pasteboard::PendingData> pending;
    if (ClipboardContentReader::hasReadableImageHeader(tiff)) {
        // A promise, not std::async: dropping the last reference to its future never waits.
        auto promise = std::make_shared<std::promise<QByteArray>>();
        pending.append({Pasteboard::pngType, promise->get_future().share()});
        WorkerPools::images().start([promise, tiff] { promise->set_value(pngOf(tiff)); });
    }
    return write(content, pending);
}

bool PasteboardWriter::writeImage(DeferredBytes image, qint64 byteCount,
                                  const std::optional<QString> &digest) {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(std::nullopt);
    m_manager.setExplicitlyCopiedImage(byteCount, digest);
    // Reading a large image from the store, decoding it and writing its PNG take a second or more:
    // all of it runs on a worker, and only a paste that asks before the bytes are ready waits for
    // them. Promises, not std::async: dropping the last reference to their futures never waits.
    auto tiff = std::make_shared<std::promise<QByteArray>>();
    auto png = std::make_shared<std::promise<QByteArray>>();
    const QList<Pasteboard::PendingData> pending{{Pasteboard::tiffType, tiff->get_future().share()},
                                                 {Pasteboard::pngType, png->get_future().share()}};
    WorkerPools::images().start([tiff, png, image = std::move(image)] {
        const QByteArray bytes = image.read().value_or(QByteArray());
        tiff->set_value(bytes);
        // Empty when the item is gone or is no image: a paste of it is refused.
        png->set_value(ClipboardContentReader::hasReadableImageHeader(bytes) ? pngOf(bytes) : QByteArray());
    });
    return write({}, pending);
}

bool PasteboardWriter::writeFile(const QString &path) {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(std::nullopt);
    m_manager.setExplicitlyCopiedData(std::nullopt);
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    return write({{Pasteboard::uriListType, url + "\r\n"},
                  {QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url}});
}

bool PasteboardWriter::writeMarkerOnly() {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(std::nullopt);
    m_manager.setExplicitlyCopiedData(std::nullopt);
    return write({});
}

bool PasteboardWriter::write(const QList<std::pair<QString, QByteArray>> &content,
                             const QList<Pasteboard::PendingData> &pending) {
    Pasteboard::Contents contents{{NeverKeptContent::ownWriteMarkerType, QByteArrayLiteral("ignore")}};
    contents.append(content);
    if (!m_pasteboard.writeWithPending(contents, pending)) {
        m_manager.setProcessingSave(false);
        return false;
    }
    QPointer<ToastWindowManager> manager(&m_manager);
    Pasteboard *pasteboard = &m_pasteboard;
    QMetaObject::invokeMethod(
        &m_manager,
        [manager, pasteboard] {
            if (manager)
                manager->setFinalChangeCount(pasteboard->changeCount());
        },
        Qt::QueuedConnection);
    m_clock.callAfter(guardDuration, [manager] {
        if (manager)
            manager->setProcessingSave(false);
    });
    return true;
}
