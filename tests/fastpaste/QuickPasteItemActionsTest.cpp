/*
 * Runs the entries of an item's quick paste menu and checks what they ask of the rest of the
 * program. The fixture gives QuickPasteItemActions callbacks that record pastes, closings, opened
 * addresses and proposed file names, or answer from fields a test can change. Tests go through
 * choose(), which builds the menu, triggers an entry and lets its deferred work run, or trigger a
 * kept menu themselves, or call run() directly. Saving waits on a fake clock and then works off
 * the main thread; text recognition can be held back with a semaphore, which puts its timing in
 * the test's hands.
 */
#include "fastpaste/QuickPasteItemActions.h"
#include "capture/OCRManager.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/store/ModelContext.h"
#include "support/FailureScript.h"
#include "support/FakeClock.h"
#include "support/FakeTextRecognizers.h"
#include "support/LogCapture.h"
#include "support/PersistenceFailures.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One recorded call of pasteItem. No text means that no replacement was given, as for "Paste" and
// "Copy"; a transform such as "UPPERCASE" hands over its result. copyOnly is what tells "Copy"
// from "Paste".
struct PasteCall {
    ItemPtr item;
    std::optional<QString> text;
    bool copyOnly;
};

class QuickPasteItemActionsTest : public ::testing::Test {
protected:
    // Each callback captures the fixture and reads its fields when called, not when made, so a
    // test may change appendTarget, generation, destination or savePath after actions has been
    // constructed and the next call sees the new value.
    QuickPasteItemActions::Collaborators collaborators() {
        QuickPasteItemActions::Collaborators c;
        c.pasteItem = [this](const ItemPtr &item, const std::optional<QString> &text, bool copyOnly) {
            pastes.push_back({item, text, copyOnly});
        };
        c.previousTextItem = [this](const ItemPtr &) { return appendTarget; };
        c.closeHUD = [this] { ++closes; };
        c.showHUD = [this] { ++shows; };
        c.copyTextOnly = [this](const QString &text) { copiedOnly.append(text); };
        c.openingGeneration = [this] { return generation; };
        c.destinationId = [this] { return destination; };
        c.openURL = [this](const QUrl &url) { openedURLs.append(url); };
        c.chooseSaveFile = [this](const QString &proposed) {
            proposedNames.append(proposed);
            return savePath;
        };
        c.recognizeText = [this](const QByteArray &data, QuickPasteItemActions::RecognitionDone done) {
            ++recognitionsStarted;
            ocr.recognizeText(data, [this, done](const OCRResult &result) {
                // The answer is handed on before the count goes up, so a test that has waited for
                // the count finds the paste or copy already recorded.
                done(result);
                ++recognitionsFinished;
            });
        };
        return c;
    }

    // Inserts and saves the item at once, so it is in the store before a test installs a failing
    // save. A larger number of seconds makes a newer item. The image bytes are stored as given,
    // whether they can be decoded or not.
    ItemPtr add(const QString &type, const std::optional<QString> &text, qint64 seconds,
                const std::optional<QByteArray> &image = std::nullopt) {
        Item::Values values;
        values.id = QUuid::createUuid();
        values.contentType = type;
        values.textContent = text;
        values.imageData = image;
        values.timestamp = testTime(seconds);
        ItemPtr item = Item::create(values);
        store.context().insert(item);
        EXPECT_FALSE(store.context().save());
        return item;
    }

    // Chooses the entry in the row's menu and lets the deferred action run.
    void choose(const ItemPtr &item, const QString &title) {
        // The menu lives until this function returns, past processEvents(), so the triggered
        // action still exists when its deferred work runs.
        std::unique_ptr<QMenu> menu(actions.makeMenu(item, 0, nullptr));
        QAction *found = nullptr;
        // The search goes into submenus too. An action that only opens a submenu is passed over
        // even if its title matches.
        for (QAction *action : menu->findChildren<QAction *>()) {
            if (action->text() == title && !action->menu())
                found = action;
        }
        ASSERT_TRUE(found) << title.toStdString();
        ASSERT_TRUE(found->isEnabled()) << title.toStdString();
        // Triggering must neither paste nor close by itself, so the counts are taken first and
        // have to be unchanged until the event loop turns.
        const size_t pastesBefore = pastes.size();
        const int closesBefore = closes;
        found->trigger();
        EXPECT_TRUE(pastes.size() == pastesBefore && closes == closesBefore)
            << "runs once the menu has closed";
        QCoreApplication::processEvents();
    }

    // A recognition still held back would keep the manager's destructor waiting.
    void TearDown() override { gate.release(1000); }

    // Turns the event loop for up to five seconds, which lets results reach the main thread. The
    // count runs over the whole test, so a loop has to ask for the earlier total plus one.
    void waitForRecognitions(int count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return recognitionsFinished >= count; }, 5000));
    }

    TestStore store;
    FakeClock clock;
    ClipboardDeletionUndo deletionUndo{clock};
    QuickPasteHUDState state;
    // Answers the colour of the image's first pixel as its text: red "first", blue "second",
    // anything else no text. A test may hold the answer back with `gate`.
    QSemaphore gate{1000};
    FakeTextRecognizers recognizers{[this](const QImage &image) -> std::optional<QStringList> {
        // Each recognition uses up one of the 1000 permits. A test closes the gate by taking all
        // that are available and opens it again with release(1000).
        gate.acquire();
        // Colours are compared exactly, so test images need a lossless format such as TIFF or PNG;
        // a slightly shifted red would count as no text.
        const QColor colour = image.pixelColor(0, 0);
        if (colour == Qt::red)
            return QStringList{QStringLiteral("first")};
        if (colour == Qt::blue)
            return QStringList{QStringLiteral("second")};
        return QStringList{};
    }};
    // Declared after gate and recognizers and so destroyed before them: a recognition still
    // running at the end of a test can use both until the manager has finished.
    OCRManager ocr{recognizers.factory()};

    ItemPtr appendTarget;
    std::vector<PasteCall> pastes;
    int closes = 0;
    int shows = 0;
    QStringList copiedOnly;
    // This and destination are noted when a recognition starts and compared when it ends. A change
    // in either means that the text is only copied, not pasted.
    quint64 generation = 1;
    quint64 destination = 42;
    QList<QUrl> openedURLs;
    QStringList proposedNames;
    // The file chooser's answer, read when the dialog opens. It has to be set before the clock is
    // advanced past the dialog's delay.
    QString savePath;
    int recognitionsStarted = 0;
    int recognitionsFinished = 0;
    // Declared last: it is given members from above and callbacks that use them, so they have to
    // be constructed before it and destroyed after it.
    QuickPasteItemActions actions{state, store.context(), deletionUndo, clock, collaborators()};
};

TEST_F(QuickPasteItemActionsTest, PasteCopyAndTransformsHandTheirTextToPasteItem) {
    // The text tells the transforms apart: "ß" becomes "SS", so upper-casing makes the word
    // longer, and trimming removes the outer spaces, tab and newline but keeps the two spaces
    // inside.
    const ItemPtr text = add(QStringLiteral("text"), QStringLiteral("  straße  ab\t\n"), 1);
    const ItemPtr color = add(QStringLiteral("color"), QStringLiteral("#FFF"), 2);
    const std::optional<QString> none;
    const struct {
        ItemPtr item;
        QString entry;
        std::optional<QString> text;
        bool copyOnly;
    } cases[] = {
        {text, QStringLiteral("Paste"), none, false},
        {text, QStringLiteral("Copy"), none, true},
        {text, QStringLiteral("Paste Without Formatting"), QStringLiteral("  straße  ab\t\n"), false},
        {text, QStringLiteral("UPPERCASE"), QStringLiteral("  STRASSE  AB\t\n"), false},
        {text, QStringLiteral("lowercase"), QStringLiteral("  straße  ab\t\n"), false},
        {text, QStringLiteral("Trim Whitespaces"), QStringLiteral("straße  ab"), false},
        {color, QStringLiteral("Copy as RGB"), QStringLiteral("rgb(0, 15, 255)"), false},
        {color, QStringLiteral("Copy as CSS Variable"), QStringLiteral("var(--color, #FFF)"), false},
    };
    for (const auto &c : cases) {
        pastes.clear();
        choose(c.item, c.entry);
        ASSERT_EQ(pastes.size(), 1u) << c.entry.toStdString();
        EXPECT_EQ(pastes[0].item, c.item);
        EXPECT_EQ(pastes[0].text, c.text) << c.entry.toStdString();
        EXPECT_EQ(pastes[0].copyOnly, c.copyOnly) << c.entry.toStdString();
    }
    EXPECT_EQ(closes, 0) << "pasteItem closes the panel itself";
}

TEST_F(QuickPasteItemActionsTest, TransformsUseTheTextOfTheMenuAndPlainPasteTheCurrentOne) {
    const ItemPtr color = add(QStringLiteral("color"), QStringLiteral("#GG0000"), 1);
    std::unique_ptr<QMenu> menu(actions.makeMenu(color, 0, nullptr));
    // The menu was built on "#GG0000" and the item now holds "#00FF00". A transform that read the
    // item late would add a second paste, and a plain paste that used the menu's text would hand
    // out the old one.
    color->setTextContent(QStringLiteral("#00FF00"));
    for (QAction *action : menu->findChildren<QAction *>()) {
        if (action->text() == QLatin1String("Copy as RGB") ||
            action->text() == QLatin1String("Paste Without Formatting"))
            action->trigger();
    }
    QCoreApplication::processEvents();
    // "#GG0000" has no digit: no paste for the RGB entry.
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].text, QStringLiteral("#00FF00"));
}

TEST_F(QuickPasteItemActionsTest, AppendJoinsTheTextsDeletesTheSourceAndCloses) {
    const ItemPtr target = add(QStringLiteral("text"), QStringLiteral("first"), 1);
    // A code item can be appended to a text item. The two are joined with an empty line between
    // them, and one saved text is left because the source is deleted.
    const ItemPtr source = add(QStringLiteral("code"), QStringLiteral("second"), 2);
    appendTarget = target;
    state.setSearchText(QStringLiteral("sec"));

    choose(source, QStringLiteral("Append to Previous Text Item"));
    EXPECT_EQ(savedTexts(store.context()), QStringList{QStringLiteral("first\n\nsecond")});
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(state.operationMessage());
}

TEST_F(QuickPasteItemActionsTest, AppendThatFailsToSaveRollsBackAndShowsTheBanner) {
    const ItemPtr target = add(QStringLiteral("text"), QStringLiteral("first"), 1);
    const ItemPtr source = add(QStringLiteral("text"), QStringLiteral("second"), 2);
    appendTarget = target;
    state.setSearchText(QStringLiteral("sec"));
    FailureScript script;
    // Installed after both items are in the store, so the saves in add() are not among those it
    // can fail.
    script.failSave(2).install(store.context()); // the save after appending
    LogCapture log;

    choose(source, QStringLiteral("Append to Previous Text Item"));
    EXPECT_EQ(state.operationMessage(), QuickPasteItemActions::appendFailedMessage());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(state.searchText(), QStringLiteral("sec"));
    EXPECT_EQ(target->textContent(), QStringLiteral("first")) << "nothing half-appended stays in memory";
    EXPECT_EQ(savedTexts(store.context()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(persistenceFailures(log), QStringList{QStringLiteral("save DashboardItemActions.cpp append")});
}

TEST_F(QuickPasteItemActionsTest, AppendLooksForItsTargetAgainWhenItRuns) {
    const ItemPtr first = add(QStringLiteral("text"), QStringLiteral("first"), 1);
    const ItemPtr other = add(QStringLiteral("text"), QStringLiteral("other"), 2);
    const ItemPtr source = add(QStringLiteral("text"), QStringLiteral("source"), 3);
    appendTarget = first;
    std::unique_ptr<QMenu> menu(actions.makeMenu(source, 0, nullptr));
    QAction *append = nullptr;
    // The action is kept and triggered by hand, since choose() would build a new menu each time
    // and so could not show a target that changes while the menu is open.
    for (QAction *action : menu->actions()) {
        if (action->text() == QLatin1String("Append to Previous Text Item"))
            append = action;
    }
    ASSERT_TRUE(append && append->isEnabled());

    // The target went away while the menu was open: nothing happens, the panel stays.
    appendTarget = nullptr;
    append->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(savedTexts(store.context()).size(), 3);

    appendTarget = other;
    // The same action again, now with a target other than the one present when the menu was built.
    // The text goes to "other" and leaves "first" alone.
    append->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(other->textContent(), QStringLiteral("other\n\nsource"));
    EXPECT_EQ(first->textContent(), QStringLiteral("first"));
    EXPECT_EQ(closes, 1);

    // Without a target the entry is shown disabled.
    appendTarget = nullptr;
    std::unique_ptr<QMenu> again(actions.makeMenu(first, 0, nullptr));
    for (QAction *action : again->actions()) {
        if (action->text() == QLatin1String("Append to Previous Text Item")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
}

TEST_F(QuickPasteItemActionsTest, OpenInBrowserOpensTheWebAddressAndCloses) {
    const ItemPtr link = add(QStringLiteral("link"), QStringLiteral("https://example.org/page"), 1);
    state.setSearchText(QStringLiteral("exa"));
    choose(link, QStringLiteral("Open in Browser"));
    EXPECT_EQ(openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(closes, 1);

    // Other schemes are never opened, even when asked to directly.
    const ItemPtr script = add(QStringLiteral("link"), QStringLiteral("javascript:alert(1)"), 2);
    // Runs the kind without a menu, so the action itself has to turn the scheme down. Both counts
    // still stand at one from the web address above.
    actions.run(QuickPasteMenuEntry::Kind::openInBrowser, script, QuickPasteItemActions::capture(*script));
    EXPECT_EQ(openedURLs.size(), 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(QuickPasteItemActionsTest, DeleteKeepsThePanelOpenAndClearsTheSelection) {
    const ItemPtr kept = add(QStringLiteral("text"), QStringLiteral("kept"), 1);
    const ItemPtr gone = add(QStringLiteral("text"), QStringLiteral("gone"), 2);
    state.setSelectedIndex(1);
    choose(gone, QStringLiteral("Delete from All"));
    EXPECT_EQ(liveTexts(store.context()), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(deletionUndo.snapshots().size(), 1);
    EXPECT_EQ(state.selectedIndex(), -1);
    EXPECT_FALSE(state.operationMessage());
    EXPECT_EQ(closes, 0);

    // The first delete left the selection at -1, so it is set again; otherwise the check after the
    // failed delete would prove nothing.
    state.setSelectedIndex(0);
    FailureScript script;
    // With every save failing, the delete must not stick: "kept" is still live, and the banner
    // appears in the panel, which has stayed open.
    script.failEverySave().install(store.context());
    LogCapture log;
    choose(kept, QStringLiteral("Delete from All"));
    EXPECT_EQ(state.operationMessage(), QuickPasteItemActions::deleteFailedMessage());
    EXPECT_EQ(state.selectedIndex(), -1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(liveTexts(store.context()), QStringList{QStringLiteral("kept")});
}

TEST_F(QuickPasteItemActionsTest, SaveAsPNGClosesThenWritesARealPNGOfTheTiffImage) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(6, 4, Qt::green, "tiff"));
    QTemporaryDir folder;
    savePath = folder.filePath(QStringLiteral("picture.png"));
    state.setSearchText(QStringLiteral("x"));

    choose(image, QStringLiteral("Save as PNG..."));
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(proposedNames.isEmpty()) << "the dialog waits until the panel has gone";

    // The proposed name carries real seconds since the epoch, while the delay runs on the fake
    // clock. Reading the system time on both sides brackets that number, which works because
    // advance() opens the dialog before it returns.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    clock.advance(QuickPasteItemActions::saveDialogDelay);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(proposedNames.size(), 1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Kestrova_Image_(\\d+)\\.png$")).match(proposedNames[0]);
    ASSERT_TRUE(match.hasMatch()) << proposedNames[0].toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_LE(match.captured(1).toLongLong(), after);

    // Replaced at once, when the whole file is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savePath); }, 30000));
    // The stored image was TIFF, so bytes copied unchanged under the .png name would not read back
    // as PNG.
    QImageReader reader(savePath);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage saved = reader.read();
    EXPECT_EQ(saved.size(), QSize(6, 4));
    EXPECT_EQ(saved.pixelColor(0, 0), QColor(Qt::green));
    QCoreApplication::processEvents(); // the save's end, which follows the file
    EXPECT_FALSE(state.operationMessage());
    EXPECT_EQ(shows, 0);
}

TEST_F(QuickPasteItemActionsTest, SaveAsPNGCancelledDoesNothingMore) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(2, 2, Qt::red, "png"));
    // The chooser is asked once but hands back no path. No banner is expected then, and the closed
    // panel is not shown again.
    savePath.clear();
    choose(image, QStringLiteral("Save as PNG..."));
    clock.advance(QuickPasteItemActions::saveDialogDelay);
    EXPECT_EQ(proposedNames.size(), 1);
    EXPECT_FALSE(state.operationMessage());
    EXPECT_EQ(shows, 0);
}

// Takes the right to write away for as long as it lives: as the unprivileged user when the tests
// run as root (who may write anywhere), else by the folder's mode alone.
class WithoutWriteAccess {
public:
    explicit WithoutWriteAccess(const QString &folder)
        : m_folder(QFile::encodeName(folder)) {
        ::chmod(m_folder.constData(), 0555);
        // Only the effective id changes, so the destructor can return to root. It holds for the
        // whole process, the thread that writes the image included.
        if (::geteuid() == 0)
            m_switched = ::seteuid(65534) == 0;
    }
    ~WithoutWriteAccess() {
        // Root has to come back first, as the unprivileged user does not own the folder and could
        // not change its mode. Mode 0700 then lets the temporary folder be removed.
        if (m_switched) {
            EXPECT_EQ(::seteuid(0), 0);
        }
        ::chmod(m_folder.constData(), 0700);
    }
    bool isActive() const { return ::geteuid() != 0; }

private:
    QByteArray m_folder;
    bool m_switched = false;
};

TEST_F(QuickPasteItemActionsTest, SaveAsPNGThatCannotWriteShowsTheBannerAndKeepsTheOldFile) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(6, 4, Qt::green, "tiff"));
    QTemporaryDir folder;
    savePath = folder.filePath(QStringLiteral("existing.png"));
    {
        QFile existing(savePath);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old picture");
    }
    // The file itself could be written: only a direct write, not a replace, could touch it.
    ::chmod(QFile::encodeName(savePath).constData(), 0666);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);

    choose(image, QStringLiteral("Save as PNG..."));
    {
        // Held until the banner shows, because the write happens on a worker and may come after
        // advance() has returned. The block ends before the file is read back, so that is done
        // with normal rights.
        WithoutWriteAccess guard(folder.path());
        ASSERT_TRUE(guard.isActive());
        clock.advance(QuickPasteItemActions::saveDialogDelay);
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.operationMessage().has_value(); }, 30000));
    }
    EXPECT_EQ(state.operationMessage(), QuickPasteItemActions::saveFailedMessage());
    EXPECT_EQ(shows, 1) << "the closed panel comes back to show it";
    QFile existing(savePath);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("old picture"));
}

TEST_F(QuickPasteItemActionsTest, SaveAsPNGOfUndecodableBytesShowsTheBanner) {
    // Bytes that cannot be decoded give the same banner as a failed write, and no file may be left
    // at the chosen path, not even an empty one.
    const ItemPtr image = add(QStringLiteral("image"), std::nullopt, 1, QByteArray("not an image"));
    QTemporaryDir folder;
    savePath = folder.filePath(QStringLiteral("picture.png"));
    choose(image, QStringLiteral("Save as PNG..."));
    clock.advance(QuickPasteItemActions::saveDialogDelay);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.operationMessage().has_value(); }, 30000));
    EXPECT_EQ(state.operationMessage(), QuickPasteItemActions::saveFailedMessage());
    EXPECT_FALSE(QFile::exists(savePath));
}

namespace {

// Searches the top-level widgets and takes only visible ones, so a dialog that exists but is still
// hidden, or has been closed, does not count.
QList<QProgressDialog *> shownProgressWindows() {
    QList<QProgressDialog *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<QProgressDialog *>(window); progress && progress->isVisible())
            shown << progress;
    }
    return shown;
}

} // namespace

// The image is read, decoded and written off the main thread, which goes on answering: a save that
// takes a while shows its progress in a window of its own (the panel has closed), and how it ended
// comes back afterwards, a failure in the banner of the panel brought back.
TEST_F(QuickPasteItemActionsTest, SaveAsPNGWorksOffTheMainThreadShowingItsProgress) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(6, 4, Qt::green, "tiff"));
    QTemporaryDir folder;
    savePath = folder.filePath(QStringLiteral("gone/picture.png")); // a folder that is not there
    choose(image, QStringLiteral("Save as PNG..."));
    clock.advance(QuickPasteItemActions::saveDialogDelay);
    ASSERT_EQ(proposedNames.size(), 1);
    EXPECT_FALSE(state.operationMessage()) << "decided on a worker, after the file was chosen";
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(shownProgressWindows().isEmpty()) << "a quick save shows no window";

    // The event loop has not turned since: the save is still under way as far as the panel knows.
    clock.advance(QuickPasteItemActions::saveProgressDelay);
    // A call that turned the event loop before this point could deliver the failure first, and
    // there would be no window to find.
    const QList<QProgressDialog *> progress = shownProgressWindows();
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress.first()->windowTitle(), QStringLiteral("Save Image as PNG"));
    const QLabel *label = progress.first()->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Saving picture.png\u2026"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return state.operationMessage().has_value(); }, 30000));
    // Written out here, where the other tests compare with saveFailedMessage(), so that a change
    // of the wording is noticed.
    EXPECT_EQ(state.operationMessage(), QStringLiteral("Couldn't save the image."));
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(shownProgressWindows().isEmpty());
}

TEST_F(QuickPasteItemActionsTest, RecognisedTextIsPastedWhenItComesPromptly) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(8, 8, Qt::red, "tiff"));
    choose(image, QStringLiteral("Extract Text (OCR)"));
    // The image is red, so the recognizer answers "first". Clock, generation and destination have
    // not moved since the start, which is what lets the text be pasted.
    waitForRecognitions(1);
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].item, image);
    EXPECT_EQ(pastes[0].text, QStringLiteral("first"));
    EXPECT_FALSE(pastes[0].copyOnly);
    EXPECT_TRUE(copiedOnly.isEmpty());
    EXPECT_EQ(closes, 0);
}

TEST_F(QuickPasteItemActionsTest, RecognisedTextThatComesTooLateOrElsewhereOnlyGoesOnTheClipboard) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(8, 8, Qt::red, "tiff"));
    // The limit is inclusive: a result after exactly 10,000 ms is pasted, one after 10,001 ms only
    // copied. The changes add up over the loop, but each run is measured from its own start, so
    // one case does not disturb the next.
    const struct {
        const char *name;
        std::function<void()> meanwhile;
        bool pasted;
    } cases[] = {
        {"within ten seconds", [this] { clock.advance(10s); }, true},
        {"after ten seconds", [this] { clock.advance(10s + 1ms); }, false},
        {"panel reopened", [this] { ++generation; }, false},
        {"destination changed", [this] { ++destination; }, false},
    };
    for (const auto &c : cases) {
        pastes.clear();
        copiedOnly.clear();
        // With no permits left the recognizer blocks on its own thread, so meanwhile() is sure to
        // happen between the start and the answer.
        gate.acquire(gate.available()); // hold the answer back
        const int finished = recognitionsFinished;
        actions.run(QuickPasteMenuEntry::Kind::extractText, image, QuickPasteItemActions::capture(*image));
        c.meanwhile();
        gate.release(1000);
        waitForRecognitions(finished + 1);
        EXPECT_EQ(pastes.size(), c.pasted ? 1u : 0u) << c.name;
        EXPECT_EQ(copiedOnly, c.pasted ? QStringList() : QStringList{QStringLiteral("first")}) << c.name;
    }
}

TEST_F(QuickPasteItemActionsTest, RecognitionWithoutTextDoesNothing) {
    const ItemPtr image =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(8, 8, Qt::white, "tiff"));
    // Two ways to get nothing: the white image is decoded but matches neither colour, and these
    // bytes are no image. Both still report back, so two finished recognitions can be awaited.
    const ItemPtr broken = add(QStringLiteral("image"), std::nullopt, 2, QByteArray("not an image"));
    state.setSearchText(QStringLiteral("x"));
    choose(image, QStringLiteral("Extract Text (OCR)"));
    choose(broken, QStringLiteral("Extract Text (OCR)"));
    waitForRecognitions(2);
    EXPECT_TRUE(pastes.empty());
    EXPECT_TRUE(copiedOnly.isEmpty());
    EXPECT_FALSE(state.operationMessage());
    EXPECT_EQ(state.searchText(), QStringLiteral("x"));
    EXPECT_EQ(closes, 0);
}

TEST_F(QuickPasteItemActionsTest, OverlappingRecognitionsEachKeepTheirOwnOpening) {
    const ItemPtr red =
        add(QStringLiteral("image"), std::nullopt, 1, encodedTestImage(8, 8, Qt::red, "tiff"));
    const ItemPtr blue =
        add(QStringLiteral("image"), std::nullopt, 2, encodedTestImage(8, 8, Qt::blue, "tiff"));
    gate.acquire(gate.available());
    // The capture can be empty, as the image comes from the item. Red starts at generation 1 and
    // blue at 2, and both end at 2, so only blue still matches its own start. A single shared note
    // of the generation, overwritten by the second run, would let both be pasted.
    actions.run(QuickPasteMenuEntry::Kind::extractText, red, {});
    ++generation; // the panel was opened again before the second one
    actions.run(QuickPasteMenuEntry::Kind::extractText, blue, {});
    gate.release(1000);
    waitForRecognitions(2);
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].item, blue);
    EXPECT_EQ(pastes[0].text, QStringLiteral("second"));
    EXPECT_EQ(copiedOnly, QStringList{QStringLiteral("first")});
}

} // namespace
