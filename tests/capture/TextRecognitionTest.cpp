// Reading text with the real engine and its installed English language data.

#include "capture/OCRManager.h"
#include "platform/ocr/TesseractTextRecognizer.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray encodePng(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Lines in a large, clear font, dark on the given background.
QImage renderedLines(const QStringList &lines, const QColor &background, QImage::Format format) {
    // Each line adds 90 pixels, so three lines give a height of 390 and none gives 120. The last
    // baseline lies 110 pixels above the bottom edge, which leaves room for descenders.
    QImage image(1200, 120 + 90 * int(lines.size()), format);
    image.fill(background);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the letters equally large whatever the screen resolution.
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(60, 100 + 90 * i, lines[i]);
    return image;
}

// Runs one image through a manager of its own and waits for the answer, so tests can treat the
// recognition as a plain call. The recognizer belongs to the caller and keeps its state from one
// call to the next.
OCRResult recognizeWith(TesseractTextRecognizer &recognizer, const QByteArray &data) {
    OCRManager manager(
        [&recognizer]() -> std::unique_ptr<TextRecognizer> {
            // The manager owns what the factory gives; lend it a recognizer that forwards.
            struct Forward : TextRecognizer {
                // Held by reference, so the target must outlive the manager, which ends with this
                // function.
                TextRecognizer &target;
                explicit Forward(TextRecognizer &t)
                    : target(t) {}
                std::optional<QStringList> recognizeLines(const QImage &image) override {
                    return target.recognizeLines(image);
                }
            };
            return std::make_unique<Forward>(recognizer);
        },
        1);
    std::optional<OCRResult> result;
    manager.recognizeText(data, [&](const OCRResult &r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    // After a time-out this is the same result the failure tests expect, so the check on the wait
    // above is what reports that no answer came.
    return result.value_or(OCRResult::failed(OCRFailure::recognitionFailed));
}

const QStringList sampleLines{QStringLiteral("Meeting moved to Thursday"),
                              QStringLiteral("Bring the quarterly report"),
                              QStringLiteral("Room 42 at noon")};

TEST(TextRecognitionTest, ReadsImagesWithTheInstalledEngine) {
    struct Case {
        const char *name;
        QByteArray data;
        QString expected;
    };
    // The lines are expected in the order drawn, joined by single line breaks.
    const QString sampleText = sampleLines.join(QLatin1Char('\n'));
    const Case cases[] = {
        {"lines on white", encodePng(renderedLines(sampleLines, Qt::white, QImage::Format_RGB32)),
         sampleText},
        {"lines on a transparent background",
         encodePng(renderedLines(sampleLines, Qt::transparent, QImage::Format_ARGB32)), sampleText},
        {"an empty image", encodePng(renderedLines({}, Qt::white, QImage::Format_RGB32)),
         QStringLiteral("No text found in this image.")},
        {"bytes that are no image", QByteArrayLiteral("\x89PNG garbage \x01\x02\x03"),
         QStringLiteral("Couldn't read this image to scan for text.")},
    };
    // One recognizer serves all cases, so each later one also runs on an engine that has been used
    // before.
    TesseractTextRecognizer recognizer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognizeWith(recognizer, c.data).displayText(), c.expected);
    }
}

TEST(TextRecognitionTest, MissingLanguageDataIsARecognitionFailureOnEveryAttempt) {
    QTemporaryDir emptyData;
    ASSERT_TRUE(emptyData.isValid());
    const QByteArray image = encodePng(renderedLines(sampleLines, Qt::white, QImage::Format_RGB32));

    TesseractTextRecognizer withoutData(emptyData.path());
    // The second attempt uses the same recognizer: a failed start must not be taken for a ready
    // engine that finds no text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OCRResult result = recognizeWith(withoutData, image);
        EXPECT_EQ(result, OCRResult::failed(OCRFailure::recognitionFailed));
        EXPECT_EQ(result.displayText(), QStringLiteral("Couldn't scan this image for text."));
    }
}

TEST(TextRecognitionTest, TheEnvironmentCanPointTheEngineAtOtherLanguageData) {
    QTemporaryDir emptyData;
    ASSERT_TRUE(emptyData.isValid());
    const QByteArray previous = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", emptyData.path().toLocal8Bit());
    // Made after the variable is set, and the variable is put back only after the recognition, so
    // it holds whether the path is read on construction or on first use.
    TesseractTextRecognizer recognizer;
    const OCRResult result =
        recognizeWith(recognizer, encodePng(renderedLines(sampleLines, Qt::white, QImage::Format_RGB32)));
    // A null value means that the variable was not set at all, which differs from set but empty,
    // so it is removed again instead of being set to nothing.
    if (previous.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", previous);
    EXPECT_EQ(result, OCRResult::failed(OCRFailure::recognitionFailed));
}

} // namespace
