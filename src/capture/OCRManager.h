#pragma once

#include "capture/OCRResult.h"
#include "platform/system/WorkerPool.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QThread;
class TextRecognizer;

// Reads the text in a stored image on demand (the details of an image item, the panel's "Extract
// Text" action). Recognition runs on worker threads of its own; the outcome comes back on the
// thread that owns the manager (the main thread). One manager serves every caller.
class OCRManager : public QObject {
    Q_OBJECT

public:
    using RecognizerFactory = std::function<std::unique_ptr<TextRecognizer>()>;
    using Completion = std::function<void(const OCRResult &)>;

    // Images larger than this are read scaled down to it: untrusted bytes may name any size.
    static constexpr qint64 maxPixelCount = 64'000'000;
    // Each worker keeps an engine with its language model in memory; two readings at once are
    // plenty for an action the user starts.
    static constexpr int defaultWorkerCount = 2;

    // makeRecognizer gives each worker thread its own recognizer, made on the thread's first
    // recognition and kept for the life of the manager.
    explicit OCRManager(RecognizerFactory makeRecognizer, int workerCount = defaultWorkerCount,
                        QObject *parent = nullptr);
    // Waits for recognitions under way; their completions are dropped.
    ~OCRManager() override;

    // Returns at once. completion runs exactly once, on the manager's thread, unless the manager
    // is destroyed first. Calls may overlap; each gets its own outcome, and nothing is cached.
    void recognizeText(const QByteArray &imageData, Completion completion);

    // The image in data, decoded when it takes no more than a copied image may
    // (ImageDecodeLimit::capturedImageMB) and scaled down to maxPixelCount; a null image when it
    // does not decode or is larger.
    static QImage decodedImage(const QByteArray &data);
    // The whole reading of one image with the given recognizer, on the caller's thread.
    static OCRResult recognize(const QByteArray &imageData, TextRecognizer &recognizer);

private:
    TextRecognizer &recognizerOfCurrentThread();

    RecognizerFactory m_makeRecognizer;
    QMutex m_recognizersMutex;
    std::unordered_map<QThread *, std::unique_ptr<TextRecognizer>> m_recognizers;
    // Declared last: destroyed (and waited for) before the recognizers its threads use.
    WorkerPool m_pool;
};
