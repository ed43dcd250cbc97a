// The whole road of a paste, with the real application: another application has the keyboard,
// the user presses the Fast Paste shortcut, types part of an earlier copy and presses Enter, and
// that copy arrives in the other application.

#include "ApplicationSession.h"
#include "PasteTarget.h"
#include "XTestInput.h"

#include "model/KestrovaSchema.h"
#include "platform/store/ModelContainer.h"
#include "support/TestStore.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

// How the editor's case reads in the test's name.
static void PrintTo(PasteTarget::Process process, std::ostream *out) {
    *out << (process == PasteTarget::Process::named ? "names its process" : "names no process");
}

namespace {

using FastPasteApplicationTest = ApplicationSession;

// The editor either names its process or, as many X clients and every client of another host, does
// not: its window alone identifies it as the destination.
class FastPasteApplicationPasteTest : public FastPasteApplicationTest,
                                      public ::testing::WithParamInterface<PasteTarget::Process> {
protected:
    bool isInFront(const PasteTarget &target) {
        const std::optional<RunningApplication> front = m_desktop.frontmostApplication();
        return front && front->window == target.application().window &&
               front->processIdentifier == target.application().processIdentifier;
    }
};

TEST_P(FastPasteApplicationPasteTest, ShortcutSearchAndEnterPasteIntoTheApplicationInFront) {
    prepareHome();
    QProcess app;
    QByteArray output;
    startApplication(app, output);

    copy(QStringLiteral("first copy from the session"));
    copy(QStringLiteral("kestrova walnut phrase"));
    copy(QStringLiteral("the newest copy"));

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"), GetParam());
    ASSERT_TRUE(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(*target); }, 10000));

    XTestInput keyboard;
    // Ctrl+Shift+V stays the other applications' own (the terminals' paste) while Kestrova runs.
    keyboard.chord({XTestInput::controlL, XTestInput::shiftL, xcb_keysym_t('v')});
    EXPECT_EQ(target->waitForKey(), QByteArray("Ctrl+Shift+V"));
    EXPECT_TRUE(isInFront(*target));

    // The keys go to whichever window has the keyboard: type only once the panel has it.
    ASSERT_TRUE(openPanel(keyboard, app)) << "the panel did not come to the front";
    keyboard.type("walnut");
    QTest::qWait(300);
    keyboard.chord({XTestInput::returnKey});
    const QByteArray received = target->waitForReceived(10000);
    output += app.readAll();
    EXPECT_EQ(received, QByteArray("kestrova walnut phrase")) << output.toStdString();

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

INSTANTIATE_TEST_SUITE_P(Editors, FastPasteApplicationPasteTest,
                         ::testing::Values(PasteTarget::Process::named, PasteTarget::Process::unnamed),
                         [](const ::testing::TestParamInfo<PasteTarget::Process> &info) {
                             return std::string(info.param == PasteTarget::Process::named
                                                    ? "NamingItsProcess"
                                                    : "NamingNoProcess");
                         });

TEST_F(FastPasteApplicationTest, ACopyMadeAsItsApplicationQuitsIsKeptOnceAndStaysPasteable) {
    prepareHome();
    QProcess app;
    QByteArray output;
    startApplication(app, output);

    // Copies and quits at once: what it hands over to the clipboard manager on the way out is all
    // there is to read.
    QProcess owner;
    owner.setProcessEnvironment(environment());
    owner.start(QStringLiteral(KESTROVA_CLIPBOARD_OWNER),
                {QStringLiteral("--copy-text"), QStringLiteral("kept after its application quit"),
                 QStringLiteral("--linger"), QStringLiteral("0")});
    ASSERT_TRUE(owner.waitForFinished(30000));

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"));
    ASSERT_TRUE(target);
    XTestInput keyboard;
    keyboard.chord({XTestInput::controlL, xcb_keysym_t('v')});
    EXPECT_EQ(target->waitForReceived(10000), QByteArray("kept after its application quit"));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    ModelContainer::Configuration store;
    store.path = storePath();
    store.readOnly = true;
    std::unique_ptr<ModelContainer> history =
        ModelContainer::open(KestrovaMigrationPlan::plan(), store, nullptr);
    ASSERT_TRUE(history);
    EXPECT_EQ(savedTexts(history->mainContext()).count(QStringLiteral("kept after its application quit")), 1)
        << output.toStdString();
}

TEST_F(FastPasteApplicationTest, AShortcutAnotherProgramHoldsIsReportedAndTheOtherStillWorks) {
    // openbox, the session's window manager, binds Alt+Space to its window menu.
    prepareHome(QStringLiteral("optionSpace"));
    QProcess app;
    QByteArray output;
    startApplication(app, output);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += app.readAll();
            return output.contains("Global shortcut Alt+Space is held by another application");
        },
        10000))
        << output.toStdString();

    std::unique_ptr<PasteTarget> target = PasteTarget::start(QStringLiteral("Editor"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontProcess() == target->application().processIdentifier; }, 10000));
    XTestInput keyboard;
    bool dashboardInFront = false;
    for (int attempt = 0; attempt < 3 && !dashboardInFront; ++attempt) {
        keyboard.chord({XTestInput::superL, XTestInput::altL, xcb_keysym_t('p')});
        dashboardInFront = QTest::qWaitFor([&] { return frontProcess() == app.processId(); }, 5000);
    }
    EXPECT_TRUE(dashboardInFront) << "the main-window shortcut did not bring the dashboard";

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}

} // namespace
