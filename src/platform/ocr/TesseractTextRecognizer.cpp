#include "platform/ocr/TesseractTextRecognizer.h"

#include <QByteArray>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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
            line[x] = qRgb(qRed(pixel) + cover, qGreen(pixel) + cover, qBlue(pixel) + cover);
        }
    }
    return flattened.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath)
    : m_dataPath(std::move(dataPath)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    if (m_engine)
        m_engine->End();
}

bool TesseractTextRecognizer::startEngine() {
    if (m_engine)
        return true;
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = m_dataPath.toLocal8Bit();
    if (engine->Init(m_dataPath.isEmpty() ? nullptr : path.constData(), language, tesseract::OEM_LSTM_ONLY) !=
        0) {
        engine->End();
        return false;
    }
    // Screenshots hold columns, menus and stray words: let the engine find the blocks itself.
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    m_engine = std::move(engine);
    return true;
}

std::optional<QStringList> TesseractTextRecognizer::recognizeLines(const QImage &image) {
    // The engine would start a team of OpenMP threads per layer; callers already spread images
    // over threads, and on a busy machine the teams' spinning slows recognition tenfold. This
    // thread's parallel regions run on the thread alone.
    omp_set_max_active_levels(0);
    if (image.isNull() || !startEngine())
        return std::nullopt;
    const QImage grey = greyOnWhite(image);
    m_engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_engine->SetSourceResolution(assumedResolution);
    const int status = m_engine->Recognize(nullptr);
    if (status != 0) {
        m_engine->Clear();
        return std::nullopt;
    }
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(m_engine->GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text)
                lines.append(QString::fromUtf8(text.get()).trimmed());
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    m_engine->Clear();
    return lines;
}
