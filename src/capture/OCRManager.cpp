#include "capture/OCRManager.h"

#include "capture/ImageDecodeLimit.h"
#include "platform/ocr/TextRecognizer.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutexLocker>
#include <QThread>

#include <cmath>

OCRManager::OCRManager(RecognizerFactory makeRecognizer, int workerCount, QObject *parent)
    : QObject(parent)
    , m_makeRecognizer(std::move(makeRecognizer))
    // Workers never retire, so each recognizer stays with the one thread that made it and their
    // number stays within the worker count.
    , m_pool(QStringLiteral("text recognition"), workerCount, false) {}

// The pool, a member, drops what is queued and waits for the recognitions running.
OCRManager::~OCRManager() = default;

void OCRManager::recognizeText(const QByteArray &imageData, Completion completion) {
    m_pool.run(
        this, [this, imageData] { return recognize(imageData, recognizerOfCurrentThread()); },
        [completion = std::move(completion)](const OCRResult &result) { completion(result); });
}

TextRecognizer &OCRManager::recognizerOfCurrentThread() {
    QMutexLocker locker(&m_recognizersMutex);
    std::unique_ptr<TextRecognizer> &recognizer = m_recognizers[QThread::currentThread()];
    if (!recognizer)
        recognizer = m_makeRecognizer();
    return *recognizer;
}

QImage OCRManager::decodedImage(const QByteArray &data) {
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Decoded whole before it is scaled down, unless its format decodes at the smaller size.
    if (ImageDecodeLimit::exceeds(reader, ImageDecodeLimit::capturedImageMB))
        return {};
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixelCount) {
        const double scale = std::sqrt(double(maxPixelCount) / (double(size.width()) * size.height()));
        reader.setScaledSize(
            QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale))));
    }
    return reader.read();
}

OCRResult OCRManager::recognize(const QByteArray &imageData, TextRecognizer &recognizer) {
    const QImage image = decodedImage(imageData);
    if (image.isNull())
        return OCRResult::failed(OCRFailure::unreadableImage);
    const std::optional<QStringList> lines = recognizer.recognizeLines(image);
    if (!lines)
        return OCRResult::failed(OCRFailure::recognitionFailed);
    QStringList kept;
    for (const QString &line : *lines) {
        if (!line.isEmpty())
            kept.append(line);
    }
    const QString text = kept.join(QLatin1Char('\n')).trimmed();
    return text.isEmpty() ? OCRResult::noText() : OCRResult::recognized(text);
}
