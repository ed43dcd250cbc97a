#include "capture/ClipboardContentReader.h"

#include "capture/CaptureRecord.h"
#include "capture/ClipboardTextClassifier.h"
#include "capture/ImageDecodeLimit.h"
#include "capture/PngBandTranscoder.h"
#include "capture/TiffImageData.h"
#include "model/ByteCount.h"
#include "model/Utf8Text.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/system/BuildConfig.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCapture, KESTROVA_APP_ID ".Capture")

const QStringList &ClipboardContentReader::imageFileExtensions() {
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("heic"),
                                        QStringLiteral("webp")};
    return extensions;
}

QStringList ClipboardContentReader::imageTypes(const QStringList &types) {
    QStringList ordered;
    for (const QString &preferred : {Pasteboard::tiffType, Pasteboard::pngType}) {
        if (types.contains(preferred))
            ordered << preferred;
    }
    for (const QString &type : types) {
        if (type.startsWith(QLatin1String("image/")) && !ordered.contains(type))
            ordered << type;
    }
    return ordered;
}

std::optional<QString> ClipboardContentReader::firstURI(const QByteArray &uriList) {
    for (const QByteArray &line : uriList.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        return QString::fromUtf8(entry);
    }
    return std::nullopt;
}

bool ClipboardContentReader::hasReadableImageHeader(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

std::optional<QByteArray> ClipboardContentReader::readRegularFile(const QString &path, qint64 limit,
                                                                  bool *tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    // Opened without waiting (a pipe would wait for a writer), then checked on the open file
    // itself, so a file swapped for a pipe after a look at its name is not read either.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Read to its end, however long it has grown since it was looked at, up to one byte past the
    // limit.
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, limit) + 1), Qt::Uninitialized);
    qint64 read = 0;
    for (;;) {
        const qint64 count = file.read(bytes.data() + read, bytes.size() - read);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        read += count;
        if (read > limit) {
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
        if (read == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(2 * read, limit + 1)));
    }
    bytes.resize(qsizetype(read));
    return bytes;
}

std::optional<CapturedClipboardItem> ClipboardContentReader::capture(const ClipboardSnapshot &snapshot,
                                                                     const QString &appName, QImage *picture,
                                                                     const QString *decodedText,
                                                                     const QString &spoolFolder) {
    std::optional<CapturedClipboardItem> item = captureFileURL(snapshot, appName, picture, spoolFolder);
    if (!item)
        item = captureImage(snapshot, appName, picture, spoolFolder);
    if (!item)
        item = captureText(snapshot, appName, decodedText);
    return item;
}

namespace {

bool hasPngSignature(const QByteArray &bytes) {
    return bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

QString pixelSizeText(QSize size) {
    return QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height());
}

QString tooLargeReason(QSize size) {
    return QStringLiteral("is %1, more than the %2 MB an image may take decoded")
        .arg(pixelSizeText(size))
        .arg(ImageDecodeLimit::capturedImageMB);
}

// Why a large PNG was not transcoded, when that means it is not kept: what follows "its data".
std::optional<QString> pngNotKeptReason(const PngBandTranscoder::Refused &refused, QSize size) {
    using Refusal = PngBandTranscoder::Refusal;
    switch (refused.refusal) {
    case Refusal::TooLarge:
        return tooLargeReason(size);
    case Refusal::Unreadable:
        return QStringLiteral("could not be read (libpng: %1)").arg(refused.detail);
    case Refusal::OtherForm:
        if (qint64(size.width()) * size.height() <= ClipboardContentReader::wholeDecodePixelLimit)
            return std::nullopt;
        return QStringLiteral("is a PNG of %1 that %2; such a PNG is decoded whole, and kept only up to %3 "
                              "pixels")
            .arg(pixelSizeText(size), refused.detail)
            .arg(ClipboardContentReader::wholeDecodePixelLimit);
    case Refusal::NoFile:
        break;
    }
    return std::nullopt;
}

// What one copied image's bytes give: its TIFF made a band at a time, or its picture decoded
// whole, or why neither (what follows "its data" or "its image file").
struct CopiedImage {
    std::optional<PngBandTranscoder::Transcoded> transcoded;
    QImage picture;
    QString notKept;
};

// Copied image data and image files alike: a large PNG goes to its TIFF a band at a time (written
// to a file in `spoolFolder` as it is coded, when there is one); any other image is decoded whole
// once its header shows that it takes no more than an image may decoded.
CopiedImage readCopiedImage(const QByteArray &bytes, bool applyOrientation, const QString &spoolFolder) {
    CopiedImage copied;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(applyOrientation);
    const std::optional<QSize> pngSize = PngBandTranscoder::pngSize(bytes);
    // The bands are the rows as they are stored: a picture to be turned upright is decoded whole.
    const bool upright = !applyOrientation || reader.transformation() == QImageIOHandler::TransformationNone;
    if (pngSize && upright &&
        qint64(pngSize->width()) * pngSize->height() >= ClipboardContentReader::bandedPixelCount) {
        PngBandTranscoder::Refused refused;
        copied.transcoded =
            PngBandTranscoder::transcode(bytes, CaptureRecord::previewPixelLimit, spoolFolder, &refused);
        if (!copied.transcoded && refused.refusal == PngBandTranscoder::Refusal::NoFile)
            copied.transcoded =
                PngBandTranscoder::transcode(bytes, CaptureRecord::previewPixelLimit, QString(), &refused);
        if (copied.transcoded)
            return copied;
        // Another form is decoded whole as before, within the limit that keeps that safe.
        if (const std::optional<QString> reason = pngNotKeptReason(refused, *pngSize)) {
            copied.notKept = *reason;
            return copied;
        }
    }
    if (ImageDecodeLimit::exceeds(reader, ImageDecodeLimit::capturedImageMB)) {
        copied.notKept = tooLargeReason(reader.size());
        return copied;
    }
    copied.picture = reader.read();
    if (copied.picture.isNull()) {
        const QString libpngFailure =
            hasPngSignature(bytes) ? PngBandTranscoder::readFailure(bytes) : QString();
        copied.notKept = QStringLiteral("could not be read (%1)")
                             .arg(libpngFailure.isEmpty() ? reader.errorString()
                                                          : QStringLiteral("libpng: ") + libpngFailure);
    }
    return copied;
}

void logNotKept(const QStringList &reasons) {
    qCWarning(lcCapture).noquote() << "The copied image was not kept:" << reasons.join(QStringLiteral("; "));
}

// An image item of what the bytes gave; `byteCount` when given, else the TIFF's size.
CapturedClipboardItem imageItem(CopiedImage &copied, const CapturePreview &preview, const QString &appName,
                                QImage *picture, std::optional<qint64> byteCount = std::nullopt) {
    CapturedClipboardItem item{QStringLiteral("Image"), preview, appName};
    if (copied.transcoded) {
        // The picture is then the preview's reduction of it.
        if (picture)
            *picture = std::move(copied.transcoded->preview);
        if (copied.transcoded->file)
            item.imageFile = std::move(copied.transcoded->file);
        else
            item.rawImageData = std::move(copied.transcoded->tiff);
    } else {
        item.rawImageData = TiffImageData::encode(copied.picture, picture);
    }
    item.byteCount = byteCount ? byteCount : item.imageByteCount();
    return item;
}

} // namespace

std::optional<CapturedClipboardItem> ClipboardContentReader::captureFileURL(const ClipboardSnapshot &snapshot,
                                                                            const QString &appName,
                                                                            QImage *picture,
                                                                            const QString &spoolFolder) {
    if (picture)
        *picture = QImage();
    if (!snapshot.hasType(Pasteboard::uriListType))
        return std::nullopt;
    const std::optional<QByteArray> list = snapshot.bytes(Pasteboard::uriListType);
    const std::optional<QString> entry = list ? firstURI(*list) : std::nullopt;
    if (!entry)
        return std::nullopt;
    const QUrl url(*entry, QUrl::StrictMode);
    // The list also carries web addresses; only a file is a copied file.
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    QString named = path;
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QString fileName = named == QLatin1String("/") ? named : QFileInfo(named).fileName();
    const std::optional<qint64> size = fileSizeOnDisk(path);

    if (imageFileExtensions().contains(QFileInfo(named).suffix().toLower())) {
        // No image file is larger than its picture decoded.
        constexpr qint64 limit = qint64(ImageDecodeLimit::capturedImageMB) * 1024 * 1024;
        bool tooLarge = false;
        if (const std::optional<QByteArray> bytes = readRegularFile(path, limit, &tooLarge)) {
            CopiedImage copied = readCopiedImage(*bytes, true, spoolFolder);
            if (copied.notKept.isEmpty())
                return imageItem(copied, QStringLiteral("Image: ") + fileName, appName, picture, size);
            logNotKept({QStringLiteral("its image file ") + copied.notKept});
        } else if (tooLarge) {
            logNotKept({QStringLiteral("its image file takes more than the %1 MB an image may take decoded")
                            .arg(ImageDecodeLimit::capturedImageMB)});
        }
    }
    return CapturedClipboardItem{QStringLiteral("File"), fileName, appName, path, std::nullopt, size};
}

std::optional<CapturedClipboardItem> ClipboardContentReader::captureImage(const ClipboardSnapshot &snapshot,
                                                                          const QString &appName,
                                                                          QImage *picture,
                                                                          const QString &spoolFolder) {
    if (picture)
        *picture = QImage();
    QStringList notKept; // why each image offered gave none
    for (const QString &type : imageTypes(snapshot.types)) {
        const std::optional<QByteArray> bytes = snapshot.bytes(type);
        if (!bytes)
            continue;
        CopiedImage copied = readCopiedImage(*bytes, false, spoolFolder);
        if (copied.notKept.isEmpty())
            return imageItem(copied, QStringLiteral("Image copied"), appName, picture);
        notKept << QStringLiteral("its %1 data %2").arg(type, copied.notKept);
    }
    if (!notKept.isEmpty())
        logNotKept(notKept);
    return std::nullopt;
}

namespace {

const QString codeKind = QStringLiteral("Code");
const QString colorKind = QStringLiteral("Color");

// A text kept as UTF-8: classified on its bytes in place when it is ASCII, else on its decoded
// form, which is let go once the kind is known.
CapturedClipboardItem capturedUtf8Text(const QByteArray &utf8, const QString &appName,
                                       const QString *decodedText) {
    const QByteArrayView trimmed = Utf8Text::trimmed(utf8);
    QString kind;
    if (Utf8Text::isAscii(trimmed)) {
        kind =
            ClipboardTextClassifier::classifyClipboardText(QLatin1StringView(trimmed.data(), trimmed.size()));
    } else {
        const QString decodedHere = decodedText ? QString() : QString::fromUtf8(utf8);
        kind = ClipboardTextClassifier::classifyClipboardText(
            QStringView(decodedText ? *decodedText : decodedHere).trimmed());
    }
    CapturePreview preview;
    if (kind == codeKind)
        preview = QStringLiteral("Code Snippet");
    else if (kind == colorKind)
        preview = QString::fromUtf8(trimmed).toUpper();
    return CapturedClipboardItem{kind, preview, appName, std::nullopt, std::nullopt, utf8.size(), utf8};
}

} // namespace

CapturedClipboardItem ClipboardContentReader::decodedItem(const CapturedClipboardItem &item) {
    if (!item.rawTextUtf8)
        return item;
    CapturedClipboardItem decoded = item;
    decoded.rawText = item.text();
    decoded.rawTextUtf8.reset();
    if (item.type != codeKind && item.type != colorKind)
        decoded.preview = CapturePreview::trimmedOf(*decoded.rawText);
    return decoded;
}

std::optional<CapturedClipboardItem> ClipboardContentReader::captureText(const ClipboardSnapshot &snapshot,
                                                                         const QString &appName,
                                                                         const QString *decodedText) {
    if (snapshot.textUtf8)
        return capturedUtf8Text(*snapshot.textUtf8, appName, decodedText);
    std::optional<QString> text = snapshot.text;
    if (!text) {
        // An address offered without plain text.
        if (const std::optional<QByteArray> list = snapshot.bytes(Pasteboard::uriListType))
            text = firstURI(*list);
    }
    if (!text)
        return std::nullopt;
    // Classified and previewed through views of the trimmed text: a copy of it would double a
    // large copy's memory.
    const QStringView trimmed = QStringView(*text).trimmed();
    const QString kind = ClipboardTextClassifier::classifyClipboardText(trimmed);
    CapturePreview preview = CapturePreview::trimmedOf(*text);
    if (kind == codeKind)
        preview = QStringLiteral("Code Snippet");
    else if (kind == colorKind)
        preview = trimmed.toString().toUpper();
    return CapturedClipboardItem{kind, preview, appName, *text, std::nullopt, utf8ByteCount(*text)};
}
