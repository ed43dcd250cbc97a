#include "capture/ClipboardContentReader.h"

#include "capture/ClipboardTextClassifier.h"
#include "capture/TiffImageData.h"
#include "model/ByteCount.h"
#include "platform/clipboard/Pasteboard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

ClipboardContentReader::ClipboardContentReader(Pasteboard &pasteboard)
    : m_pasteboard(pasteboard) {}

const QStringList &ClipboardContentReader::imageFileExtensions() {
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("heic"),
                                        QStringLiteral("webp")};
    return extensions;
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

std::optional<CapturedClipboardItem> ClipboardContentReader::captureFileURL(const QString &appName) const {
    if (!m_pasteboard.types().contains(Pasteboard::uriListType))
        return std::nullopt;
    const std::optional<QByteArray> list = m_pasteboard.data(Pasteboard::uriListType);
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
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) {
            return CapturedClipboardItem{QStringLiteral("Image"),
                                         QStringLiteral("Image: ") + fileName,
                                         appName,
                                         std::nullopt,
                                         TiffImageData::encode(image),
                                         size};
        }
    }
    return CapturedClipboardItem{QStringLiteral("File"), fileName, appName, path, std::nullopt, size};
}

std::optional<CapturedClipboardItem> ClipboardContentReader::captureImage(const QString &appName) const {
    const std::optional<QImage> image = m_pasteboard.image();
    if (!image)
        return std::nullopt;
    const std::optional<QByteArray> tiff = TiffImageData::encode(*image);
    return CapturedClipboardItem{QStringLiteral("Image"),
                                 QStringLiteral("Image copied"),
                                 appName,
                                 std::nullopt,
                                 tiff,
                                 tiff ? std::optional<qint64>(tiff->size()) : std::nullopt};
}

std::optional<CapturedClipboardItem> ClipboardContentReader::captureText(const QString &appName) const {
    std::optional<QString> text = m_pasteboard.string();
    if (!text) {
        // An address offered without plain text.
        if (const std::optional<QByteArray> list = m_pasteboard.data(Pasteboard::uriListType))
            text = firstURI(*list);
    }
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    const QString kind = ClipboardTextClassifier::classifyClipboardText(trimmed);
    QString preview = trimmed;
    if (kind == QLatin1String("Code"))
        preview = QStringLiteral("Code Snippet");
    else if (kind == QLatin1String("Color"))
        preview = trimmed.toUpper();
    return CapturedClipboardItem{kind, preview, appName, *text, std::nullopt, qint64(text->toUtf8().size())};
}
