/*
 * Checks how text recognition turns image bytes into one outcome, and on which threads that
 * happens. Each test gives the manager a factory of fake recognizers that record their calls,
 * passes it encoded pictures and collects the answers in Outcome objects. Recognition runs on
 * worker threads while completions arrive through the main thread's event loop, so a test has to
 * keep that loop turning with qWaitFor or qWait before it looks at an outcome. An Outcome must
 * outlive the delivery of its completion, because the callback writes to it by reference.
 */
#include "capture/OCRManager.h"
#include "support/FakeTextRecognizers.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The width is the part that varies, so a fake recognizer can tell from the decoded picture which
// call it is serving.
QByteArray pngOfWidth(int width) {
    return encodedTestImage(width, 8, Qt::white, "png");
}

// Completions are counted rather than flagged, so that a second delivery shows up too.
struct Outcome {
    int completions = 0;
    std::optional<OCRResult> result;
    QThread *thread = nullptr;
};

OCRManager::Completion recordInto(Outcome &outcome) {
    return [&outcome](const OCRResult &result) {
        ++outcome.completions;
        outcome.result = result;
        outcome.thread = QThread::currentThread();
    };
}

// CRC-32 of PNG chunks, so a test can hand-edit a header.
quint32 pngCrc(const QByteArray &bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The subtraction yields a mask of all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG whose header claims width × height pixels while its data holds one pixel.
QByteArray pngClaimingSize(quint32 width, quint32 height) {
    QByteArray png = encodedTestImage(1, 1, Qt::white, "png");
    // Signature (8), chunk length (4), "IHDR" (4), then width and height, big-endian.
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: 200,000 is 0x00030D40 and is stored as 00 03 0D 40.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk type and the 13 header bytes but not the length, hence 17
    // bytes from offset 12, and it is stored right behind them at 29. With the old checksum the
    // header would count as damaged, and the claimed size would not be what is tested.
    const quint32 crc = pngCrc(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

TEST(OCRManagerTest, TurnsRecognizedLinesAndImageDataIntoOneOutcome) {
    struct Case {
        const char *name;
        QByteArray data;
        std::optional<QStringList> lines;
        OCRResult expected;
        bool recognizerRuns;
    };
    const QByteArray png = pngOfWidth(12);
    const Case cases[] = {
        {"two lines joined by one line feed", png, QStringList{"Invoice 2041", "Due Friday"},
         OCRResult::recognized("Invoice 2041\nDue Friday"), true},
        {"blank lines dropped, ends trimmed", png, QStringList{"", " Total 42", "", "paid "},
         OCRResult::recognized("Total 42\npaid"), true},
        {"no lines", png, QStringList{}, OCRResult::noText(), true},
        {"only white space", png, QStringList{" ", "\t", "\n"}, OCRResult::noText(), true},
        {"recognizer could not run", png, std::nullopt, OCRResult::failed(OCRFailure::recognitionFailed),
         true},
        {"not an image", QByteArray("definitely not pixels"), QStringList{"x"},
         OCRResult::failed(OCRFailure::unreadableImage), false},
        {"no data", QByteArray(), QStringList{"x"}, OCRResult::failed(OCRFailure::unreadableImage), false},
        {"cut-off image", png.left(png.size() / 2), QStringList{"x"},
         OCRResult::failed(OCRFailure::unreadableImage), false},
        {"header naming a vast image", pngClaimingSize(200'000, 200'000), QStringList{"x"},
         OCRResult::failed(OCRFailure::unreadableImage), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake ignores the picture and returns the lines of the case. Unreadable cases carry a
        // line as well, so a recognizer run by mistake would give a recognized text instead of the
        // expected failure.
        FakeTextRecognizers recognizers([&](const QImage &) { return c.lines; });
        OCRManager manager(recognizers.factory());
        Outcome outcome;
        manager.recognizeText(c.data, recordInto(outcome));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.completions > 0; }, 5000));
        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(recognizers.calls().size(), c.recognizerRuns ? 1u : 0u);
    }
}

TEST(OCRManagerTest, WordsEachOutcomeForTheItemDetails) {
    EXPECT_EQ(OCRResult::recognized("Line one\nLine two").displayText(), "Line one\nLine two");
    EXPECT_EQ(OCRResult::noText().displayText(), "No text found in this image.");
    EXPECT_EQ(OCRResult::failed(OCRFailure::unreadableImage).displayText(),
              "Couldn't read this image to scan for text.");
    EXPECT_EQ(OCRResult::failed(OCRFailure::recognitionFailed).displayText(),
              "Couldn't scan this image for text.");
}

TEST(OCRManagerTest, RecognizesOffTheMainThreadAndCompletesOnceOnIt) {
    FakeTextRecognizers recognizers([](const QImage &) { return QStringList{"Hello"}; });
    OCRManager manager(recognizers.factory());
    Outcome outcome;
    manager.recognizeText(pngOfWidth(4), recordInto(outcome));
    // Returns at once: nothing completes before the main thread gets back to its event loop.
    EXPECT_EQ(outcome.completions, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.completions > 0; }, 5000));
    // Leaves time for a wrong second completion to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.thread, QCoreApplication::instance()->thread());
    ASSERT_EQ(recognizers.calls().size(), 1u);
    EXPECT_NE(recognizers.calls().front().thread, QCoreApplication::instance()->thread());
}

TEST(OCRManagerTest, OverlappingCallsRunTogetherOnSeparateRecognizersAndEachGetsItsOwnOutcome) {
    // Each recognition waits until the other has started, so they can only finish side by side.
    QSemaphore started;
    FakeTextRecognizers recognizers([&](const QImage &image) {
        started.release();
        if (!started.tryAcquire(1, 5000))
            return std::optional<QStringList>();
        QThread::msleep(20);
        return std::optional<QStringList>(QStringList{QStringLiteral("width %1").arg(image.width())});
    });
    OCRManager manager(recognizers.factory());
    Outcome first;
    Outcome second;
    // The widths travel through encoding, decoding and recognition into the text, so swapped
    // outcomes would be noticed.
    manager.recognizeText(pngOfWidth(10), recordInto(first));
    manager.recognizeText(pngOfWidth(20), recordInto(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.completions > 0 && second.completions > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(first.result, OCRResult::recognized("width 10"));
    EXPECT_EQ(second.result, OCRResult::recognized("width 20"));
    const auto calls = recognizers.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].recognizer, calls[1].recognizer);
    EXPECT_NE(calls[0].thread, calls[1].thread);
}

TEST(OCRManagerTest, KeepsOneRecognizerPerWorkerThreadAndNeverHandsItToAnother) {
    FakeTextRecognizers recognizers([](const QImage &) { return QStringList{"x"}; });
    OCRManager manager(recognizers.factory(), 2);
    // Sized before the first call, because the callbacks keep references to the elements and a
    // growing vector would move them.
    std::vector<Outcome> outcomes(12);
    for (Outcome &outcome : outcomes)
        manager.recognizeText(pngOfWidth(6), recordInto(outcome));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(outcomes.begin(), outcomes.end(),
                               [](const Outcome &o) { return o.completions; });
        },
        10000));
    // An upper bound only: a single worker may get through all twelve pictures before a second one
    // is needed.
    EXPECT_LE(recognizers.madeCount(), 2);
    // Collects the threads seen by each recognizer. More than one thread in a set means that a
    // recognizer was handed on.
    std::map<int, std::set<QThread *>> threadsOfRecognizer;
    for (const auto &call : recognizers.calls())
        threadsOfRecognizer[call.recognizer].insert(call.thread);
    for (const auto &[recognizer, threads] : threadsOfRecognizer)
        EXPECT_EQ(threads.size(), 1u) << "recognizer " << recognizer;
}

TEST(OCRManagerTest, DestroyingTheManagerMidRecognitionDropsTheCompletion) {
    FakeTextRecognizers recognizers([](const QImage &) {
        QThread::msleep(100);
        return QStringList{"late"};
    });
    // Declared outside the block so that it outlives the manager; a completion arriving late would
    // then be counted instead of writing to a dead object.
    Outcome outcome;
    {
        OCRManager manager(recognizers.factory());
        manager.recognizeText(pngOfWidth(4), recordInto(outcome));
        // Gives the worker time to enter the recognizer, which sleeps for 100 ms, so that the
        // manager is destroyed while recognition is under way.
        QTest::qWait(20);
    }
    // Keeps the event loop running for longer than the recognition takes, so a completion that was
    // still queued would be delivered and counted.
    QTest::qWait(150);
    EXPECT_EQ(outcome.completions, 0);
}

} // namespace
