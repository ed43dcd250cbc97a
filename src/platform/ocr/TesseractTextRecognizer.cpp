/*
 * Turns an image into text lines by flattening it to 8-bit grey and passing it to an engine
 * reached through C functions of a module loaded at run time. Each recognition goes through
 * startEngine first, which returns at once when an engine exists and otherwise loads the module,
 * resolves its functions and creates one. The engine hands lines back through a plain callback
 * that fills the caller's list.
 */
#include "platform/ocr/TesseractTextRecognizer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace {

// Screenshots carry no resolution; Tesseract would guess one and warn about it on every image.
constexpr int assumedResolution = 96;

// Grey on white: a transparent background (text copied as an image with alpha) reads as paper,
// not as black.
QImage greyOnWhite(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flattened = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = flattened.width();
    for (int y = 0; y < flattened.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(flattened.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const int cover = 255 - qAlpha(pixel);
            // Premultiplied channels never exceed alpha, so adding the uncovered share of white
            // cannot pass 255. Black at alpha 128 becomes 0 + 127 = 127; a fully transparent pixel
            // becomes 0 + 255, white.
            line[x] = qRgb(qRed(pixel) + cover, qGreen(pixel) + cover, qBlue(pixel) + cover);
        }
    }
    return flattened.convertToFormat(QImage::Format_Grayscale8);
}

void collectLine(void *context, const char *utf8) {
    static_cast<QStringList *>(context)->append(QString::fromUtf8(utf8).trimmed());
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath)
    : m_dataPath(std::move(dataPath)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    // The module stays loaded: its libraries keep threads and state of their own.
    if (m_engine)
        m_end(m_engine);
}

QStringList TesseractTextRecognizer::moduleCandidates() {
    const QString name = QStringLiteral("libkestrova_tesseract.so");
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QDir programFolder(QCoreApplication::applicationDirPath());
        candidates << programFolder.filePath(name)
                   << QDir::cleanPath(
                          programFolder.filePath(QStringLiteral(KESTROVA_ENGINE_FROM_BINDIR "/") + name));
    }
    candidates << QStringLiteral(KESTROVA_ENGINE_BUILT);
    return candidates;
}

bool TesseractTextRecognizer::startEngine() {
    if (m_engine)
        return true;
    // A module loaded by an earlier attempt whose engine did not start is kept; only the steps
    // below run again.
    if (!m_module.isLoaded()) {
        for (const QString &candidate : moduleCandidates()) {
            if (!QFileInfo::exists(candidate))
                continue;
            m_module.setFileName(candidate);
            if (m_module.load())
                break;
            qWarning().noquote()
                << QStringLiteral("Text recognition module not loaded: %1").arg(m_module.errorString());
        }
        if (!m_module.isLoaded())
            return false;
    }
    const auto start =
        reinterpret_cast<KestrovaTesseractStart>(m_module.resolve(TesseractEngine::startSymbol));
    m_recognize =
        reinterpret_cast<KestrovaTesseractRecognize>(m_module.resolve(TesseractEngine::recognizeSymbol));
    m_end = reinterpret_cast<KestrovaTesseractEnd>(m_module.resolve(TesseractEngine::endSymbol));
    // m_engine is set only after this check, so the destructor can rely on m_end whenever there is
    // an engine.
    if (!start || !m_recognize || !m_end)
        return false;
    const QByteArray path = m_dataPath.toLocal8Bit();
    m_engine = start(m_dataPath.isEmpty() ? nullptr : path.constData(), language);
    return m_engine != nullptr;
}

std::optional<QStringList> TesseractTextRecognizer::recognizeLines(const QImage &image) {
    if (image.isNull() || !startEngine())
        return std::nullopt;
    const QImage grey = greyOnWhite(image);
    QStringList lines;
    // Rows are padded to four bytes, so the stride is passed apart from the width: 10 grey pixels
    // take 12 bytes.
    const int status = m_recognize(m_engine, grey.constBits(), grey.width(), grey.height(),
                                   int(grey.bytesPerLine()), assumedResolution, &collectLine, &lines);
    // Lines collected before a failure are discarded, keeping an error distinct from an image
    // without text.
    if (status != 0)
        return std::nullopt;
    return lines;
}
