#include "SessionSupport.h"

#include "capture/CaptureReadPlan.h"
#include "platform/clipboard/X11ClipboardReader.h"
#include "platform/clipboard/XcbPasteboard.h"
#include "platform/xcb/XcbDisplay.h"
#include "support/LogCapture.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Transfers one chosen type whenever it is offered.
class OneTypePlan : public ClipboardReadPlan {
public:
    explicit OneTypePlan(QString type)
        : m_type(std::move(type)) {}
    void read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const override {
        if (!snapshot.hasType(m_type))
            return;
        if (const std::optional<QByteArray> bytes = source.transfer(m_type))
            snapshot.data.insert(m_type, *bytes);
    }

private:
    QString m_type;
};

// The clipboard_owner helper in one of its windowless roles.
class OwnerProcess {
public:
    explicit OwnerProcess(const QStringList &arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER), arguments);
    }
    ~OwnerProcess() {
        m_process.closeWriteChannel(); // a silent owner ends when its input ends
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitForOwned() { return waitForOutput("owned"); }
    // Waits until the owner has said the word (it keeps running meanwhile).
    bool waitForOutput(const QByteArray &word) {
        return QTest::qWaitFor(
                   [&] {
                       m_output += m_process.readAllStandardOutput();
                       return m_output.contains(word) || m_process.state() == QProcess::NotRunning;
                   },
                   30000) &&
               m_process.state() == QProcess::Running;
    }
    // Its standard input ends, which ends it.
    void quit() { m_process.closeWriteChannel(); }
    bool waitForEnd() { return m_process.waitForFinished(30000); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class XcbPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X11 display";
    }

    // A pasteboard reading through capture's plan (or the one given) that records every snapshot
    // it hands over, in order.
    std::unique_ptr<XcbPasteboard> open(std::chrono::milliseconds timeout = 1s,
                                        std::shared_ptr<const ClipboardReadPlan> plan = nullptr) {
        auto pasteboard = std::make_unique<XcbPasteboard>(timeout);
        EXPECT_TRUE(pasteboard->isReading());
        pasteboard->setReadPlan(plan ? plan : std::make_shared<const CaptureReadPlan>());
        XcbPasteboard *raw = pasteboard.get();
        QObject::connect(raw, &Pasteboard::snapshotRead, raw,
                         [this, raw] { snapshots.append(raw->currentSnapshot()); });
        // Capture notes each change as it is announced and relies on its content being there.
        QObject::connect(raw, &Pasteboard::changed, raw, [this, raw] {
            announced.append({raw->changeCount(), raw->currentSnapshot()->changeCount});
        });
        return pasteboard;
    }

    bool waitForText(const XcbPasteboard &pasteboard, const QString &text, int timeoutMs = 30000) {
        return QTest::qWaitFor(
            [&] {
                const ClipboardSnapshotPtr snapshot = pasteboard.currentSnapshot();
                return snapshot->answered && snapshot->text == text;
            },
            timeoutMs);
    }

    // The texts of the answered snapshots, in the order they arrived.
    QStringList answeredTexts() const {
        QStringList texts;
        for (const ClipboardSnapshotPtr &snapshot : snapshots) {
            if (snapshot->answered && snapshot->text)
                texts << *snapshot->text;
        }
        return texts;
    }

    // How many changes (counted apart) carried the text.
    int changesWithText(const QString &text) const {
        QSet<qint64> counts;
        for (const ClipboardSnapshotPtr &snapshot : snapshots) {
            if (snapshot->answered && snapshot->text == text)
                counts.insert(snapshot->changeCount);
        }
        return int(counts.size());
    }

    QList<ClipboardSnapshotPtr> snapshots;
    // Per announced change: the change count and that of the snapshot current at that moment.
    QList<std::pair<qint64, qint64>> announced;
};

// The picture an owner offers, as a file in the test's folder.
QString writtenPicture(const QTemporaryDir &folder, const QByteArray &bytes) {
    const QString file = folder.filePath(QStringLiteral("picture.png"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    return file;
}

TEST_F(XcbPasteboardTest, ContentFoundAtStartIsReadWithoutCountingAsAChange) {
    OwnerProcess owner({QStringLiteral("--copy-text"), QStringLiteral("there before"),
                        QStringLiteral("--linger"), QStringLiteral("30000")});
    ASSERT_TRUE(owner.waitForOwned());
    auto pasteboard = open();
    ASSERT_TRUE(waitForText(*pasteboard, QStringLiteral("there before")));
    EXPECT_EQ(pasteboard->changeCount(), 0);
    EXPECT_EQ(pasteboard->currentSnapshot()->changeCount, 0);
}

TEST_F(XcbPasteboardTest, ContentFoundAtStartIsReadAgainOnceThereIsAPlan) {
    OwnerProcess owner({QStringLiteral("--copy-text"), QStringLiteral("there before the plan"),
                        QStringLiteral("--linger"), QStringLiteral("30000")});
    ASSERT_TRUE(owner.waitForOwned());
    XcbPasteboard pasteboard(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.currentSnapshot()->answered; }, 30000));
    EXPECT_TRUE(pasteboard.types().contains(QStringLiteral("text/plain")));
    EXPECT_FALSE(pasteboard.string()); // no plan yet: types only

    pasteboard.setReadPlan(std::make_shared<const CaptureReadPlan>());
    ASSERT_TRUE(waitForText(pasteboard, QStringLiteral("there before the plan")));
    EXPECT_EQ(pasteboard.changeCount(), 0);
}

TEST_F(XcbPasteboardTest, CopyAfterAnOwnerThatNeverAnswersIsRead) {
    // With the shorter time-out the silent owner's read has ended by the time of the copy; with
    // the longer one only the copy itself ends it.
    for (const std::chrono::milliseconds timeout : {1000ms, 60000ms}) {
        SCOPED_TRACE(timeout.count());
        snapshots.clear();
        auto pasteboard = open(timeout);
        OwnerProcess silent({QStringLiteral("--silent")});
        ASSERT_TRUE(silent.waitForOwned());
        QTest::qWait(1000);
        OwnerProcess copier({QStringLiteral("--copy-text"), QStringLiteral("after the silent owner"),
                             QStringLiteral("--linger"), QStringLiteral("30000")});
        ASSERT_TRUE(copier.waitForOwned());
        ASSERT_TRUE(waitForText(*pasteboard, QStringLiteral("after the silent owner"), 20000));

        // The silent owner's change is handed over too, as one that tells nothing, before the copy.
        ASSERT_GE(snapshots.size(), 2);
        const ClipboardSnapshotPtr silentChange = snapshots[snapshots.size() - 2];
        EXPECT_FALSE(silentChange->answered);
        EXPECT_TRUE(silentChange->types.isEmpty());
        EXPECT_LT(silentChange->changeCount, snapshots.last()->changeCount);
        EXPECT_EQ(pasteboard->changeCount(), snapshots.last()->changeCount);
        EXPECT_EQ(pasteboard->string(), QStringLiteral("after the silent owner"));
    }
}

TEST_F(XcbPasteboardTest, LargeContentIsReadWholeInChunks) {
    const QString type = QStringLiteral("application/x-kestrova-test-bytes");
    QByteArray bytes(20 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    // The owner answers each chunk in its own time; on a loaded machine that can take longer
    // than the usual second of silence, and this test is about the chunks, not a silent owner.
    auto pasteboard = open(30s, std::make_shared<const OneTypePlan>(type));
    auto owner = ClipboardOwner::start(QStringLiteral("bulk"), QStringLiteral("Bulk"), {{type, bytes}});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->copy());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pasteboard->currentSnapshot()->bytes(type).has_value(); }, 60000));
    const QByteArray read = *pasteboard->currentSnapshot()->bytes(type);
    EXPECT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes) << "the bytes read differ from the bytes copied";
}

TEST_F(XcbPasteboardTest, CopiesFromTwoProcessesArriveInOrderWithTheirOwnData) {
    struct Case {
        const char *name;
        int gapMs;
        bool bothRead; // a read still running when the next copy comes is given up
    };
    for (const Case &test : {Case{"at once", 0, false}, Case{"200 ms apart", 200, true}}) {
        SCOPED_TRACE(test.name);
        snapshots.clear();
        announced.clear();
        auto pasteboard = open();
        const QString first = QStringLiteral("first copy");
        const QString second = QStringLiteral("second copy");
        auto firstOwner = ClipboardOwner::start(QStringLiteral("first"), QStringLiteral("First"),
                                                {{"text/plain", first.toUtf8()}});
        auto secondOwner = ClipboardOwner::start(QStringLiteral("second"), QStringLiteral("Second"),
                                                 {{"text/plain", second.toUtf8()}});
        ASSERT_TRUE(firstOwner && secondOwner);
        ASSERT_TRUE(firstOwner->copy());
        QTest::qWait(test.gapMs);
        ASSERT_TRUE(secondOwner->copy());
        ASSERT_TRUE(waitForText(*pasteboard, second));

        for (int i = 1; i < snapshots.size(); ++i)
            EXPECT_LT(snapshots[i - 1]->changeCount, snapshots[i]->changeCount);
        QStringList texts = answeredTexts();
        texts.removeAll(QString()); // the helpers' start leaves nothing else on the clipboard
        if (test.bothRead)
            EXPECT_EQ(texts, (QStringList{first, second}));
        else
            EXPECT_TRUE(texts == QStringList{second} || texts == (QStringList{first, second}))
                << texts.join(", ").toStdString();
        ASSERT_FALSE(announced.isEmpty());
        for (const auto &[count, snapshotCount] : std::as_const(announced))
            EXPECT_EQ(snapshotCount, count) << "a change was announced before its content was read";
    }
}

TEST_F(XcbPasteboardTest, OwnWriteCountsOnceAndIsReadBack) {
    auto pasteboard = open();
    QTest::qWait(200); // the content found at start has been read
    const qint64 before = pasteboard->changeCount();
    ASSERT_TRUE(pasteboard->write({{Pasteboard::textType, QByteArrayLiteral("our own words")}}));
    const qint64 written = pasteboard->changeCount();
    EXPECT_EQ(written, before + 1);
    ASSERT_TRUE(waitForText(*pasteboard, QStringLiteral("our own words")));
    EXPECT_EQ(pasteboard->currentSnapshot()->changeCount, written);
    QTest::qWait(300);
    EXPECT_EQ(pasteboard->changeCount(), written);
}

TEST_F(XcbPasteboardTest, AnOwnerThatQuitsWithoutHandingOverLeavesItsCopyOnTheClipboard) {
    auto pasteboard = open();
    ASSERT_TRUE(pasteboard->clipboardManager() && pasteboard->clipboardManager()->managesClipboard());
    const QByteArray image = noisyTestImage(400, 300, "png"); // larger than one property takes
    ASSERT_GT(image.size(), 256 * 1024) << "served piece by piece";
    const QString text = QStringLiteral("outlives its application");
    auto owner = ClipboardOwner::start(QStringLiteral("editor"), QStringLiteral("Editor"),
                                       {{"text/plain", text.toUtf8()}, {"image/png", image}},
                                       {QStringLiteral("--no-handover")});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->copy());
    ASSERT_TRUE(waitForText(*pasteboard, text));
    const qint64 copied = pasteboard->changeCount();
    QSignalSpy tookOver(pasteboard->clipboardManager(), &X11ClipboardManager::tookOver);

    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    for (const QByteArray &target : {QByteArray("UTF8_STRING"), QByteArray("text/plain;charset=utf-8")})
        EXPECT_EQ(pasteFromClipboard(target), text.toUtf8()) << target.constData();
    EXPECT_EQ(pasteFromClipboard("image/png"), image);

    // For capture nothing changed: the clipboard never emptied, and the same content kept alive is no
    // new copy.
    EXPECT_EQ(pasteboard->currentSnapshot()->text, text);
    EXPECT_EQ(pasteboard->changeCount(), copied);
    EXPECT_EQ(changesWithText(text), 1);
}

// Capture holds a copy's snapshot while it prepares the copy; the clipboard keeps only what a
// take-over needs (the bytes it serves), never a second copy of a large text.
TEST_F(XcbPasteboardTest, ACopyItsReaderTookIsNotKeptAgainWhenTheClipboardIsTakenOver) {
    auto pasteboard = open();
    ASSERT_TRUE(pasteboard->clipboardManager() && pasteboard->clipboardManager()->managesClipboard());
    const QString text = QStringLiteral("taken by capture");
    auto owner = ClipboardOwner::start(QStringLiteral("editor"), QStringLiteral("Editor"),
                                       {{"text/plain", text.toUtf8()}}, {QStringLiteral("--no-handover")});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->copy());
    ASSERT_TRUE(waitForText(*pasteboard, text));
    const ClipboardSnapshotPtr taken = pasteboard->currentSnapshot();
    const qint64 copied = pasteboard->changeCount();
    pasteboard->releaseSnapshotContent(copied);
    snapshots.clear();
    EXPECT_EQ(pasteboard->currentSnapshot()->changeCount, copied);
    EXPECT_EQ(pasteboard->currentSnapshot()->types, taken->types);
    EXPECT_FALSE(pasteboard->currentSnapshot()->text);
    EXPECT_TRUE(pasteboard->currentSnapshot()->data.isEmpty());

    QSignalSpy tookOver(pasteboard->clipboardManager(), &X11ClipboardManager::tookOver);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    EXPECT_EQ(pasteFromClipboard("UTF8_STRING"), text.toUtf8());
    // The same text read back from the take-over: no new copy, and nothing kept here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshots.isEmpty(); }, 30000));
    EXPECT_EQ(pasteboard->changeCount(), copied);
    EXPECT_FALSE(pasteboard->currentSnapshot()->text);
    EXPECT_TRUE(pasteboard->currentSnapshot()->data.isEmpty());
}

// A text of a few megabytes, not all ASCII, as one UTF-8 text kept undecoded.
QByteArray largeUtf8Text() {
    QByteArray text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text += QStringLiteral("Zeile %1 f\u00fcr Zeile \u2013 kept \u00b6 once\n").arg(line).toUtf8();
    return text;
}

// An application that has copied `bytes` as `type`; when it ends it hands its clipboard over, or
// not. Nothing when it could not start or take the clipboard.
std::unique_ptr<ClipboardOwner> copyingApplication(const QString &windowClass, const QString &type,
                                                   const QByteArray &bytes, bool handsOver) {
    auto owner =
        ClipboardOwner::start(windowClass.toLower(), windowClass, {{type, bytes}},
                              handsOver ? QStringList() : QStringList{QStringLiteral("--no-handover")});
    if (owner && !owner->copy())
        owner.reset();
    return owner;
}

// Stands in for the history store: what a read gives back, until the text or image is deleted.
class StoredStandIn {
public:
    explicit StoredStandIn(QByteArray bytes)
        : m_bytes(std::move(bytes)) {}
    Pasteboard::StoredReader reader() {
        return [this] {
            std::unique_lock lock(m_mutex);
            ++m_reads;
            if (m_toHold > 0) {
                --m_toHold;
                ++m_held;
                const int round = m_releases;
                m_released.wait_for(lock, 60s, [&] { return m_releases != round; });
                --m_held;
            }
            return m_bytes;
        };
    }
    void remove() {
        const std::lock_guard lock(m_mutex);
        m_bytes.reset();
    }
    void restore(QByteArray bytes) {
        const std::lock_guard lock(m_mutex);
        m_bytes = std::move(bytes);
    }
    int reads() {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    // The next `count` reads take until release(), as reads may take seconds on a busy machine.
    void holdReads(int count) {
        const std::lock_guard lock(m_mutex);
        m_toHold = count;
    }
    int heldReads() {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_toHold = 0;
            ++m_releases;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::optional<QByteArray> m_bytes;
    int m_reads = 0;
    int m_toHold = 0;
    int m_held = 0;
    int m_releases = 0;
};

// An application copies `bytes` as `type` (a text or an image), ending later with or without
// handing its clipboard over; once the clipboard has read them and the manager keeps them, the
// history (`store`) is said to have stored them, and the manager lets go of them without reading
// the store. `copied` is the copy's change count.
void copyStoredByTheHistory(XcbPasteboard &pasteboard, const QString &windowClass, const QString &type,
                            const QByteArray &bytes, bool handsOver, StoredStandIn &store,
                            std::unique_ptr<ClipboardOwner> &owner, qint64 &copied) {
    X11ClipboardManager *manager = pasteboard.clipboardManager();
    ASSERT_TRUE(manager && manager->managesClipboard());
    owner = copyingApplication(windowClass, type, bytes, handsOver);
    ASSERT_TRUE(owner);
    const bool text = type.startsWith(QStringLiteral("text/"));
    const auto held = [&](const ClipboardSnapshot &snapshot) {
        return text ? snapshot.textUtf8 : snapshot.bytes(type);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ClipboardSnapshotPtr snapshot = pasteboard.currentSnapshot();
            return snapshot->answered && held(*snapshot) == bytes;
        },
        30000));
    copied = pasteboard.changeCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() >= bytes.size(); }, 30000));

    pasteboard.contentStored(
        copied, {text ? Pasteboard::StoredContent::Kind::Text : Pasteboard::StoredContent::Kind::Image,
                 *held(*pasteboard.currentSnapshot()), store.reader()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000))
        << manager->keptBytes() << " bytes kept";
    EXPECT_EQ(store.reads(), 0) << "nothing is read before a paste asks";
}

// The clipboard's own reader reads a stored copy back from the manager while pastes of it are
// converted there too, so on a loaded machine a part can take longer than the usual second of
// silence; these tests are about the stored copy, not a silent owner.
constexpr std::chrono::milliseconds storedReadBackTimeout = 30s;

// Once the history has stored a large text, the clipboard manager keeps none of its bytes: when the
// application quits (handing its clipboard over or not), pastes read the text back from the store,
// the take-over is no new copy, and once the text is deleted from the history a paste of it is
// refused.
TEST_F(XcbPasteboardTest, AStoredTextIsReadBackFromTheStoreOnceItsApplicationQuits) {
    const QByteArray text = largeUtf8Text();
    for (const bool handsOver : {false, true}) {
        SCOPED_TRACE(handsOver ? "hands over" : "ends without handing over");
        auto pasteboard = open(storedReadBackTimeout);
        X11ClipboardManager *manager = pasteboard->clipboardManager();
        StoredStandIn store(text);
        std::unique_ptr<ClipboardOwner> owner;
        qint64 copied = -1;
        ASSERT_NO_FATAL_FAILURE(copyStoredByTheHistory(*pasteboard, QStringLiteral("Editor"),
                                                       QStringLiteral("text/plain"), text, handsOver, store,
                                                       owner, copied));

        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        snapshots.clear();
        ASSERT_TRUE(owner->end());
        ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
        for (const QByteArray &target : {QByteArray("UTF8_STRING"), QByteArray("text/plain;charset=utf-8")})
            EXPECT_EQ(pasteFromClipboard(target), text) << target.constData();
        EXPECT_GT(store.reads(), 0);

        // The take-over read back by the clipboard's own reader is the copy already counted.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !snapshots.isEmpty() && snapshots.last()->answered && snapshots.last()->textUtf8; },
            30000));
        EXPECT_EQ(snapshots.last()->textUtf8, text);
        EXPECT_EQ(pasteboard->changeCount(), copied);

        store.remove();
        pasteboard->storedContentDeleted(copied);
        EXPECT_TRUE(QTest::qWaitFor([] { return !pasteFromClipboard("UTF8_STRING"); }, 30000))
            << "a text deleted from the history was pasted";
    }
}

// A large text the history stored, copied by an application that quit without handing it over:
// returns once the clipboard is taken over with it and its own reader has read the take-over back
// (or given up). The store's next `readsHeld` reads, from the take-over on, wait for release().
void takeOverStoredText(XcbPasteboard &pasteboard, const QList<ClipboardSnapshotPtr> &snapshots,
                        StoredStandIn &store, const QByteArray &text, int readsHeld, qint64 &copied) {
    std::unique_ptr<ClipboardOwner> owner;
    ASSERT_NO_FATAL_FAILURE(copyStoredByTheHistory(pasteboard, QStringLiteral("Editor"),
                                                   QStringLiteral("text/plain"), text, false, store, owner,
                                                   copied));
    QSignalSpy tookOver(pasteboard.clipboardManager(), &X11ClipboardManager::tookOver);
    const qsizetype before = snapshots.size();
    store.holdReads(readsHeld);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots.size() > before; }, 30000));
}

// A paste read back from the store slowly holds up nothing else: the manager answers other pastes
// meanwhile, and the pastes of the same text share that one read rather than read it again.
TEST_F(XcbPasteboardTest, APasteReadSlowlyFromTheStoreHoldsUpNoOtherPaste) {
    const QByteArray text = largeUtf8Text();
    auto pasteboard = open();
    StoredStandIn store(text);
    qint64 copied = -1;
    // The first read, for the clipboard's own reader reading the take-over back, is held.
    ASSERT_NO_FATAL_FAILURE(takeOverStoredText(*pasteboard, snapshots, store, text, 1, copied));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.heldReads() == 1; }, 30000));

    std::future<std::optional<QByteArray>> waiting =
        std::async(std::launch::async, [] { return pasteFromClipboard("UTF8_STRING"); });
    EXPECT_TRUE(pasteFromClipboard("TARGETS")) << "a paste waited for another one's read";
    store.release();
    EXPECT_EQ(waiting.get(), text);
    EXPECT_EQ(pasteFromClipboard("UTF8_STRING"), text);
    EXPECT_EQ(store.reads(), 1) << "the text was read from the store for each paste";
}

// A stored text deleted from the history leaves the clipboard taken over with it, also when the
// clipboard's own reader could not read the take-over back in time (the store slow to answer), so
// that it counted as a change of its own.
TEST_F(XcbPasteboardTest, AStoredTextDeletedLeavesTheClipboardAlsoWhenItsTakeOverWasNotReadBack) {
    const QByteArray text = largeUtf8Text();
    auto pasteboard = open();
    StoredStandIn store(text);
    qint64 copied = -1;
    ASSERT_NO_FATAL_FAILURE(
        takeOverStoredText(*pasteboard, snapshots, store, text, std::numeric_limits<int>::max(), copied));
    ASSERT_FALSE(snapshots.last()->answered);

    pasteboard->storedContentDeleted(copied);
    store.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return !pasteFromClipboard("TARGETS"); }, 30000))
        << "the clipboard still offers a text deleted from the history";
}

// The image as the history keeps it.
QByteArray tiffOf(const QImage &image) {
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "tiff"));
    return tiff;
}

// Likewise a stored large image: pastes after the application quits convert the stored TIFF to the
// type asked for (image/tiff is the stored bytes), and once it is deleted from the history they are
// refused.
TEST_F(XcbPasteboardTest, AStoredImageIsReadBackFromTheStoreOnceItsApplicationQuits) {
    const QByteArray png = noisyTestImage(1200, 1000, "png");
    ASSERT_GE(png.size(), 1024 * 1024);
    const QImage pixels = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    const QByteArray tiff = tiffOf(pixels);
    for (const bool handsOver : {false, true}) {
        SCOPED_TRACE(handsOver ? "hands over" : "ends without handing over");
        auto pasteboard = open(storedReadBackTimeout);
        X11ClipboardManager *manager = pasteboard->clipboardManager();
        StoredStandIn store(tiff);
        std::unique_ptr<ClipboardOwner> owner;
        qint64 copied = -1;
        ASSERT_NO_FATAL_FAILURE(copyStoredByTheHistory(*pasteboard, QStringLiteral("Painter"),
                                                       QStringLiteral("image/png"), png, handsOver, store,
                                                       owner, copied));

        QSignalSpy tookOver(manager, &X11ClipboardManager::tookOver);
        snapshots.clear();
        ASSERT_TRUE(owner->end());
        ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
        const std::optional<QByteArray> pastedPng = pasteFromClipboard("image/png");
        ASSERT_TRUE(pastedPng);
        EXPECT_TRUE(pastedPng->startsWith("\x89PNG")) << "served as the type asked for";
        EXPECT_EQ(QImage::fromData(*pastedPng, "png").convertToFormat(QImage::Format_RGB32), pixels);
        EXPECT_EQ(pasteFromClipboard("image/tiff"), tiff);
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->keptBytes() == 0; }, 30000))
            << "a paste keeps bytes";

        // The take-over read back by the clipboard's own reader is the copy already counted.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !snapshots.isEmpty() && snapshots.last()->answered; }, 30000));
        EXPECT_EQ(pasteboard->changeCount(), copied);

        store.remove();
        pasteboard->storedContentDeleted(copied);
        EXPECT_TRUE(QTest::qWaitFor([] { return !pasteFromClipboard("image/png"); }, 30000))
            << "an image deleted from the history was pasted";
    }
}

TEST_F(XcbPasteboardTest, ACopyHandedOverAsItsApplicationQuitsIsCountedOnceAndStaysPasteable) {
    auto pasteboard = open();
    OwnerProcess owner({QStringLiteral("--copy-text"), QStringLiteral("said just before leaving"),
                        QStringLiteral("--linger"), QStringLiteral("0")});
    ASSERT_TRUE(owner.waitForEnd());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pasteboard->currentSnapshot()->text == QStringLiteral("said just before leaving"); },
        30000));
    // Read before the application quit, the copy is pasteable again once this manager has taken
    // the clipboard over from the vanished owner, a moment later.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pasteFromClipboard("UTF8_STRING") == QByteArray("said just before leaving"); }, 30000));
    // Read before the application quit or only from what it handed over: counted once either way.
    EXPECT_EQ(changesWithText(QStringLiteral("said just before leaving")), 1);
}

TEST_F(XcbPasteboardTest, ASecretIsNeitherHandedOverNorKeptAlive) {
    auto pasteboard = open();
    auto owner = ClipboardOwner::start(QStringLiteral("vault"), QStringLiteral("Vault"),
                                       {{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->copy());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pasteboard->types().contains("x-kde-passwordManagerHint"); }, 30000));
    ASSERT_TRUE(owner->end()); // offers to hand over, and is refused
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard->types().isEmpty(); }, 30000));
    EXPECT_EQ(pasteFromClipboard("TARGETS"), std::nullopt) << "nobody owns the clipboard";
}

TEST_F(XcbPasteboardTest, WhereAnotherClipboardManagerRunsThisOneStandsAside) {
    auto first = open();
    auto second = std::make_unique<XcbPasteboard>(1s);
    ASSERT_TRUE(first->clipboardManager()->managesClipboard());
    EXPECT_FALSE(second->clipboardManager()->managesClipboard());
}

TEST_F(XcbPasteboardTest, ClosingWhileAnOwnerIsSilentDoesNotWaitForIt) {
    OwnerProcess silent({QStringLiteral("--silent")});
    ASSERT_TRUE(silent.waitForOwned());
    auto pasteboard = open(60s); // the reader would wait a minute for the silent owner
    QTest::qWait(300);
    EXPECT_EQ(pasteboard->currentSnapshot()->changeCount, -1) << "nothing can have been read yet";
    QElapsedTimer closing;
    closing.start();
    pasteboard.reset();
    EXPECT_LT(closing.elapsed(), 10000) << "closing waited for the owner";
}

// An owner that makes its image only when asked (a large picture being encoded) answers after the
// transfer time-out; its copy is still read, on the reader's thread, since the owner is alive and
// still holds the clipboard.
TEST_F(XcbPasteboardTest, AnImageItsOwnerMakesSlowlyIsWaitedForWhileTheOwnerHoldsTheClipboard) {
    QTemporaryDir folder;
    const QByteArray picture = encodedTestImage(40, 30, QColor(10, 120, 200), "png");
    const QString file = writtenPicture(folder, picture);
    auto pasteboard = open(1s);
    OwnerProcess owner(
        {QStringLiteral("--slow-image"), QStringLiteral("3000"), QStringLiteral("image/png"), file});
    ASSERT_TRUE(owner.waitForOwned());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ClipboardSnapshotPtr snapshot = pasteboard->currentSnapshot();
            return snapshot->changeCount > 0 && snapshot->hasType(QStringLiteral("image/png"));
        },
        30000));
    const ClipboardSnapshotPtr snapshot = pasteboard->currentSnapshot();
    EXPECT_TRUE(snapshot->answered);
    EXPECT_EQ(snapshot->bytes(QStringLiteral("image/png")), picture);
}

// An owner that quits while its image is awaited ends the wait at once: the copy is given up
// (and logged with the reason) and the empty clipboard is read, long before the image time-out.
TEST_F(XcbPasteboardTest, AnOwnerThatQuitsWhileItsImageIsAwaitedEndsTheWaitAtOnce) {
    QTemporaryDir folder;
    const QString file = writtenPicture(folder, encodedTestImage(8, 8, Qt::red, "png"));
    LogCapture log;
    auto pasteboard = open(1s);
    OwnerProcess owner(
        {QStringLiteral("--slow-image"), QStringLiteral("600000"), QStringLiteral("image/png"), file});
    ASSERT_TRUE(owner.waitForOwned());
    ASSERT_TRUE(owner.waitForOutput("asked"));
    owner.quit();
    ASSERT_TRUE(owner.waitForEnd());
    // Well within the image time-out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ClipboardSnapshotPtr snapshot = pasteboard->currentSnapshot();
            return snapshot->answered && snapshot->types.isEmpty() && snapshot->changeCount > 0;
        },
        X11ClipboardReader::defaultImageAnswerTimeout.count() / 2));
    bool logged = false;
    for (const LogCapture::Message &message : log.messages())
        logged = logged || message.text.contains(QStringLiteral("quit before it answered"));
    EXPECT_TRUE(logged);
}

// A copy replaced while its owner is still making its answer is lost; the log says for how long
// it was the clipboard's, and what the read was waiting for then.
TEST_F(XcbPasteboardTest, ACopyReplacedBeforeItsOwnerAnsweredIsLoggedWithWhatItsReadAwaited) {
    QTemporaryDir folder;
    const QString file = writtenPicture(folder, encodedTestImage(8, 8, Qt::blue, "png"));
    LogCapture log;
    auto pasteboard = open(1s);
    OwnerProcess slow(
        {QStringLiteral("--slow-image"), QStringLiteral("600000"), QStringLiteral("image/png"), file});
    ASSERT_TRUE(slow.waitForOwned());
    ASSERT_TRUE(slow.waitForOutput("asked"));
    OwnerProcess copier({QStringLiteral("--copy-text"), QStringLiteral("after the slow image"),
                         QStringLiteral("--linger"), QStringLiteral("30000")});
    ASSERT_TRUE(copier.waitForOwned());
    ASSERT_TRUE(waitForText(*pasteboard, QStringLiteral("after the slow image")));
    const QRegularExpression lost(QStringLiteral(
        "^A copy was lost: a newer copy replaced it \\d+ ms after it was made, before its owner "
        "\\(window 0x[0-9a-f]+\\) answered the request for image/png; the read began \\d+ ms after"));
    bool logged = false;
    for (const LogCapture::Message &message : log.messages())
        logged = logged || lost.match(message.text).hasMatch();
    EXPECT_TRUE(logged);
}

// A paste whose answer the store cannot give (the text no longer there) is refused, so that its
// requestor is not left waiting, and a later paste asks the store again.
TEST_F(XcbPasteboardTest, APasteTheStoreCannotAnswerIsRefusedAndALaterOneAsksAgain) {
    const QByteArray text = largeUtf8Text();
    auto pasteboard = open(storedReadBackTimeout);
    StoredStandIn store(text);
    std::unique_ptr<ClipboardOwner> owner;
    qint64 copied = -1;
    ASSERT_NO_FATAL_FAILURE(copyStoredByTheHistory(*pasteboard, QStringLiteral("Editor"),
                                                   QStringLiteral("text/plain"), text, false, store, owner,
                                                   copied));
    store.remove();
    QSignalSpy tookOver(pasteboard->clipboardManager(), &X11ClipboardManager::tookOver);
    ASSERT_TRUE(owner->end());
    ASSERT_TRUE(tookOver.wait(30000)) << "the clipboard was not taken over";
    EXPECT_TRUE(pasteIsRefused("UTF8_STRING")) << "a paste the store could not answer was not refused";
    store.restore(text);
    EXPECT_EQ(pasteFromClipboard("UTF8_STRING"), text) << "the store was not asked again";
}

// While the answer of a kept copy is being made, pastes of it wait, up to the bound: more are
// refused, not kept. Once it is made, every waiting paste gets it.
TEST_F(XcbPasteboardTest, PastesWaitingForAnAnswerAreBoundedAndAllAnswered) {
    const QByteArray text = largeUtf8Text();
    auto pasteboard = open();
    X11ClipboardManager *manager = pasteboard->clipboardManager();
    const X11ClipboardManager::Limits limits;
    StoredStandIn store(text);
    qint64 copied = -1;
    // Every read from the take-over on is held: the clipboard's own reader reading it back, and
    // the pastes below.
    ASSERT_NO_FATAL_FAILURE(
        takeOverStoredText(*pasteboard, snapshots, store, text, std::numeric_limits<int>::max(), copied));
    const int asked = int(limits.waiting) + 100;
    auto careless = ClipboardOwner::startWithoutWindow(
        {QStringLiteral("--ask-many"), QStringLiteral("never-reads"),
         QStringLiteral("text/plain;charset=utf-8"), QString::number(asked)},
        "asked");
    ASSERT_TRUE(careless);
    // Answered in order: once TARGETS is, every request before it has been seen.
    ASSERT_TRUE(pasteFromClipboard("TARGETS"));
    EXPECT_EQ(manager->pasteCounts().waiting, qsizetype(limits.waiting));
    EXPECT_EQ(manager->pasteCounts().peakWaiting, qsizetype(limits.waiting));

    store.release();
    EXPECT_FALSE(careless->waitForLine("answered").isEmpty()) << "a waiting paste was never answered";
    EXPECT_EQ(manager->pasteCounts().waiting, 0);
    EXPECT_EQ(store.reads(), 1) << "the text was read for each paste";
}

// The application's own picture, served by its clipboard manager's thread, is handed over to
// another clipboard manager of the display when the application quits, as toolkits hand their
// clipboard over, and stays pasteable after it.
TEST_F(XcbPasteboardTest, AnOwnCopyIsHandedOverToAnotherClipboardManagerAsTheApplicationQuits) {
    // The display's clipboard manager: without a read plan it keeps whatever it is handed.
    XcbPasteboard keeper(1s);
    ASSERT_TRUE(keeper.clipboardManager() && keeper.clipboardManager()->managesClipboard());
    auto application = std::make_unique<XcbPasteboard>(1s);
    ASSERT_FALSE(application->clipboardManager()->managesClipboard());
    const QByteArray png = noisyTestImage(400, 300, "png");
    std::promise<QByteArray> made;
    ASSERT_TRUE(application->writeWithPending({{QStringLiteral("application/x-kestrova-note"), "own"}},
                                              {{Pasteboard::pngType, made.get_future().share()}}));
    made.set_value(png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteFromClipboard("image/png") == png; }, 30000));

    QSignalSpy tookOver(keeper.clipboardManager(), &X11ClipboardManager::tookOver);
    application.reset(); // its clipboard manager stops as it quits
    ASSERT_TRUE(tookOver.wait(30000)) << "the other manager did not keep the application's copy";
    EXPECT_EQ(pasteFromClipboard("image/png"), png);
    EXPECT_EQ(pasteFromClipboard("application/x-kestrova-note"), QByteArray("own"));
}

} // namespace
