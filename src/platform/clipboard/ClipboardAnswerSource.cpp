#include "platform/clipboard/ClipboardAnswerSource.h"

#include "platform/clipboard/CancellableBytesDevice.h"
#include "platform/clipboard/TransferPngWriter.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <chrono>

namespace {

const QString &tiffType() {
    static const QString name = QStringLiteral("image/tiff");
    return name;
}

const QString &pngType() {
    static const QString name = QStringLiteral("image/png");
    return name;
}

// Whether the picture's bytes are already of the type asked for: told by their header.
bool isOfType(QByteArray &bytes, const QString &type, const std::atomic<bool> &cancelled) {
    CancellableBytesDevice device(&bytes, cancelled);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QByteArray format = QImageReader::imageFormat(&device);
    return !format.isEmpty() && QImageWriter::imageFormatsForMimeType(type.toLatin1()).contains(format);
}

// A picture in any format Qt reads as the image type asked for; nothing when it cannot be read or
// written so, or once `cancelled` is set. Decoded and encoded through devices that fail once
// cancelled, so that a conversion let go of ends within a strip or a row.
std::optional<QByteArray> pictureAs(QByteArray bytes, const QString &type,
                                    const std::atomic<bool> &cancelled) {
    if (isOfType(bytes, type, cancelled))
        return bytes;
    QImage image;
    {
        CancellableBytesDevice source(&bytes, cancelled);
        source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QImageReader reader(&source);
        image = reader.read();
    }
    bytes = QByteArray(); // the decoded picture stands for it now
    if (image.isNull() || cancelled.load())
        return std::nullopt;
    if (type == pngType())
        return TransferPngWriter::write(std::move(image), cancelled);
    const QByteArray format = QImageWriter::imageFormatsForMimeType(type.toLatin1()).value(0);
    if (format.isEmpty())
        return std::nullopt;
    QByteArray written;
    CancellableBytesDevice out(&written, cancelled);
    // Read as well: a TIFF writer reads back what it wrote.
    out.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    QImageWriter writer(&out, format);
    if (!writer.write(image) || cancelled.load())
        return std::nullopt;
    return written;
}

} // namespace

std::shared_ptr<const ClipboardAnswerSource>
ClipboardAnswerSource::storedText(std::function<std::optional<QByteArray>()> read, qsizetype size) {
    auto source = std::shared_ptr<ClipboardAnswerSource>(new ClipboardAnswerSource);
    source->m_kind = Kind::Text;
    source->m_fromHistory = true;
    source->m_read = [read = std::move(read)](const std::atomic<bool> &) { return read(); };
    source->m_textSize = size;
    return source;
}

std::shared_ptr<const ClipboardAnswerSource>
ClipboardAnswerSource::storedPicture(std::function<std::optional<QByteArray>()> read) {
    auto source = std::shared_ptr<ClipboardAnswerSource>(new ClipboardAnswerSource);
    source->m_kind = Kind::Picture;
    source->m_fromHistory = true;
    source->m_read = [read = std::move(read)](const std::atomic<bool> &) { return read(); };
    source->m_ownType = tiffType();
    return source;
}

std::shared_ptr<const ClipboardAnswerSource> ClipboardAnswerSource::picture(QByteArray bytes, QString type) {
    auto source = std::shared_ptr<ClipboardAnswerSource>(new ClipboardAnswerSource);
    source->m_kind = Kind::Picture;
    source->m_read = [bytes = std::move(bytes)](const std::atomic<bool> &) { return std::optional(bytes); };
    source->m_ownType = std::move(type);
    return source;
}

std::shared_ptr<const ClipboardAnswerSource>
ClipboardAnswerSource::pending(std::shared_future<QByteArray> bytes) {
    auto source = std::shared_ptr<ClipboardAnswerSource>(new ClipboardAnswerSource);
    source->m_kind = Kind::Pending;
    source->m_read = [bytes =
                          std::move(bytes)](const std::atomic<bool> &cancelled) -> std::optional<QByteArray> {
        // Whoever makes them cannot be told to stop; the wait for them can.
        while (bytes.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (cancelled.load())
                return std::nullopt;
        }
        try {
            QByteArray made = bytes.get();
            if (made.isEmpty())
                return std::nullopt; // they could not be made
            return made;
        } catch (const std::future_error &) {
            return std::nullopt; // their maker was dropped unstarted (the application quitting)
        }
    };
    return source;
}

std::optional<QByteArray> ClipboardAnswerSource::make(const QString &type, std::optional<QByteArray> ownForm,
                                                      const std::atomic<bool> &cancelled) const {
    std::optional<QByteArray> bytes = ownForm ? std::move(ownForm) : m_read(cancelled);
    if (!bytes || cancelled.load())
        return std::nullopt;
    switch (m_kind) {
    case Kind::Text:
        if (bytes->size() != m_textSize)
            return std::nullopt; // another text than the one stored
        return bytes;
    case Kind::Pending:
        return bytes;
    case Kind::Picture:
        break;
    }
    return pictureAs(std::move(*bytes), type, cancelled);
}

const QStringList &ClipboardAnswerSource::pictureTypes() {
    static const QStringList types{pngType(), tiffType()};
    return types;
}

bool ClipboardAnswerSource::isPictureTarget(const QString &target) {
    static const QList<QByteArray> writable = QImageWriter::supportedMimeTypes();
    return target == tiffType() ||
           (target.startsWith(QLatin1String("image/")) && writable.contains(target.toLatin1()));
}
