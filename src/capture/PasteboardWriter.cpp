#include "capture/PasteboardWriter.h"

#include "capture/ToastWindowManager.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/system/MonotonicClock.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QUrl>

PasteboardWriter &PasteboardWriter::shared() {
    static PasteboardWriter writer(Pasteboard::general(), ToastWindowManager::shared(),
                                   MonotonicClock::system());
    return writer;
}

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

bool PasteboardWriter::writeImage(const QByteArray &tiff) {
    m_manager.setProcessingSave(true);
    m_manager.setExplicitlyCopiedText(std::nullopt);
    m_manager.setExplicitlyCopiedData(tiff);
    Pasteboard::Contents content{{Pasteboard::tiffType, tiff}};
    const QImage image = QImage::fromData(tiff);
    if (!image.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "png"))
            content.append({Pasteboard::pngType, png});
    }
    return write(content);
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

bool PasteboardWriter::write(const QList<std::pair<QString, QByteArray>> &content) {
    Pasteboard::Contents contents{{ownWriteMarkerType, QByteArrayLiteral("ignore")}};
    contents.append(content);
    if (!m_pasteboard.write(contents)) {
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
