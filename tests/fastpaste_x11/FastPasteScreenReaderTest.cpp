// The Fast Paste panel as a screen reader meets it on the desktop: the real application, opened by
// its shortcut, the keys pressed and the pointer moved as a user does, and everything read from
// another process over the accessibility bus, as Orca reads it.

#include "AccessibilityBus.h"
#include "ApplicationSession.h"
#include "ScreenReader.h"
#include "XTestInput.h"

#include "model/Item.h"
#include "platform/store/ModelContext.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString listPath = QStringLiteral("list:Clipboard history");
const QString imageRow = QStringLiteral("Image copied from Photos");
const QString walnutRow = QStringLiteral("kestrova walnut phrase");
const QString oldestRow = QStringLiteral("the oldest copy");
const QString searchField = QStringLiteral("Type to search...");

QString rowPath(const QString &name) {
    return listPath + QStringLiteral("/list item:") + name;
}

class FastPasteScreenReaderTest : public ApplicationSession {
protected:
    void SetUp() override {
        prepareHome();
        ASSERT_NO_FATAL_FAILURE(writeHistory());
        // The bus is up before the application starts, as on a desktop with a screen reader on.
        ASSERT_TRUE(bus.waitUntilRegistered()) << qPrintable(bus.launcherOutput());
        ASSERT_NO_FATAL_FAILURE(startApplication(app, output));
        ASSERT_NO_FATAL_FAILURE(startReader());
        ASSERT_TRUE(openPanel(input, app)) << "the panel did not come to the front";
    }
    void startReader() {
        reader = std::make_unique<ScreenReader>(app.processId());
        ASSERT_TRUE(reader->listening());
        // Away from where the panel opens: a row under the pointer would be chosen by it.
        input.movePointer(QPoint(0, 0));
    }
    void TearDown() override {
        reader.reset();
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(10000));
    }

    // Three items, listed newest first: an image, then two texts.
    void writeHistory() {
        QDir().mkpath(QFileInfo(storePath()).path());
        std::unique_ptr<ModelContainer> store = TestStore::openAt(storePath());
        ASSERT_TRUE(store);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ItemPtr oldest = makeTextItem(oldestRow, now.addSecs(-30));
        ItemPtr walnut = makeTextItem(walnutRow, now.addSecs(-20));
        for (const ItemPtr &text : {oldest, walnut}) {
            text->setSourceApp(QStringLiteral("Editor"));
            store->mainContext().insert(text);
        }
        store->mainContext().insert(Item::create({.id = QUuid::createUuid(),
                                                  .contentType = QStringLiteral("image"),
                                                  .imageData = encodedTestImage(60, 40, Qt::green, "png"),
                                                  .sourceApp = QStringLiteral("Photos"),
                                                  .timestamp = now.addSecs(-10)}));
        ASSERT_FALSE(store->mainContext().save());
    }

    static auto focused(const QString &role, const QString &name = QString()) {
        return [role, name](const ScreenReader::Object &object) {
            return object.event == QStringLiteral("object:state-changed:focused") && object.role == role &&
                   (name.isEmpty() || object.name == name);
        };
    }

    AccessibilityBus bus;
    QProcess app;
    QByteArray output;
    XTestInput input;
    std::unique_ptr<ScreenReader> reader;
};

// Opening, the arrows, the pointer and typing each say where the user is: the named list, then the
// row chosen with its place and kind, selected and focused, and the search field once typing
// leaves no row chosen.
TEST_F(FastPasteScreenReaderTest, TheChosenRowIsHeardAsTheArrowsThePointerAndTypingMoveIt) {
    std::optional<ScreenReader::Object> heard = reader->waitFor(focused(QStringLiteral("list")));
    ASSERT_TRUE(heard) << qPrintable(reader->heard());
    EXPECT_EQ(heard->name.toStdString(), "Clipboard history");
    // The panel is a window of its own, named.
    EXPECT_TRUE(reader->describe(QStringLiteral("frame:Fast Paste")));

    input.chord({XTestInput::down});
    input.chord({XTestInput::down});
    EXPECT_TRUE(reader->waitFor([](const ScreenReader::Object &object) {
        return object.event == QStringLiteral("object:state-changed:selected") && object.name == walnutRow;
    })) << qPrintable(reader->heard());
    heard = reader->waitFor(focused(QStringLiteral("list item"), walnutRow));
    ASSERT_TRUE(heard) << qPrintable(reader->heard());
    EXPECT_EQ(heard->position.toStdString(), "2 of 3");
    EXPECT_EQ(heard->description.toStdString(), "Text from Editor");
    EXPECT_TRUE(heard->states.contains(QStringLiteral("selected")));

    const std::optional<QPoint> oldest = reader->centre(rowPath(oldestRow));
    ASSERT_TRUE(oldest);
    input.movePointer(*oldest);
    heard = reader->waitFor(focused(QStringLiteral("list item"), oldestRow));
    ASSERT_TRUE(heard) << qPrintable(reader->heard());
    EXPECT_EQ(heard->position.toStdString(), "3 of 3");
    const std::optional<ScreenReader::Object> walnut = reader->describe(rowPath(walnutRow));
    ASSERT_TRUE(walnut);
    EXPECT_TRUE(walnut->states.isEmpty()) << qPrintable(walnut->toString());

    // Typing takes the keyboard to the search field and leaves no row chosen; the arrows choose in
    // what it finds while the field keeps the keyboard, and typing on goes back to the field.
    input.movePointer(QPoint(0, 0));
    input.type("w");
    ASSERT_TRUE(reader->waitFor(focused(QStringLiteral("text"), searchField))) << qPrintable(reader->heard());
    input.chord({XTestInput::down});
    heard = reader->waitFor(focused(QStringLiteral("list item"), walnutRow));
    ASSERT_TRUE(heard) << qPrintable(reader->heard());
    EXPECT_EQ(heard->position.toStdString(), "1 of 1");
    input.type("al");
    EXPECT_TRUE(reader->waitFor(focused(QStringLiteral("text"), searchField))) << qPrintable(reader->heard());
}

// The dashboard shown at launch and the panel opened right after it, while the window manager is
// too busy to map either: it maps the dashboard first, then the panel.
class FastPasteScreenReaderAtLaunchTest : public FastPasteScreenReaderTest {
protected:
    void SetUp() override {
        prepareHome();
        ASSERT_NO_FATAL_FAILURE(showDashboardAtLaunch());
        ASSERT_NO_FATAL_FAILURE(writeHistory());
        ASSERT_TRUE(bus.waitUntilRegistered()) << qPrintable(bus.launcherOutput());
        HeldWindowManager windowManager;
        ASSERT_TRUE(windowManager.held());
        ASSERT_NO_FATAL_FAILURE(startApplication(app, output));
        ASSERT_TRUE(waitForOutput(app, output, "Dashboard shown")) << output.toStdString();
        ASSERT_NO_FATAL_FAILURE(startReader());
        // The application may take the shortcut after the first press.
        bool shown = false;
        for (const QDeadlineTimer deadline(60000); !shown && !deadline.hasExpired();) {
            input.chord({XTestInput::superL, XTestInput::shiftL, xcb_keysym_t('v')});
            shown =
                QTest::qWaitFor([&] { return (output += app.readAll()).contains("Fast Paste shown"); }, 5000);
        }
        ASSERT_TRUE(shown) << output.toStdString();
        windowManager.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelInFront(app); }, 60000))
            << "the panel did not come to the front";
    }
};

// The panel the user asked for last keeps the keyboard: the arrows choose in it, and a screen
// reader hears so.
TEST_F(FastPasteScreenReaderAtLaunchTest, ThePanelOpenedAsTheLaunchShowsTheDashboardKeepsTheKeyboard) {
    ASSERT_TRUE(reader->waitFor(focused(QStringLiteral("list")))) << qPrintable(reader->heard());
    EXPECT_TRUE(reader->describe(QStringLiteral("frame:Fast Paste")));
    input.chord({XTestInput::down});
    const std::optional<ScreenReader::Object> heard =
        reader->waitFor(focused(QStringLiteral("list item"), imageRow));
    ASSERT_TRUE(heard) << qPrintable(reader->heard());
    EXPECT_EQ(heard->position.toStdString(), "1 of 3");
    EXPECT_TRUE(panelInFront(app));
}

// Each row's actions button says whose actions it holds; its menu lies under it in the tree with
// the entries for the row's item, and an entry's action acts as a click on it does.
TEST_F(FastPasteScreenReaderTest, TheRowMenuIsReachableUnderItsButtonAndItsEntriesAct) {
    const QString walnutButton = rowPath(walnutRow) + QStringLiteral("/push button:Item actions");
    const std::optional<ScreenReader::Object> button = reader->describe(walnutButton);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->name.toStdString(), "Item actions");
    EXPECT_EQ(button->description.toStdString(), walnutRow.toStdString());

    const QString imageButton = rowPath(imageRow) + QStringLiteral("/push button:Item actions");
    ASSERT_TRUE(reader->act(imageButton, QStringLiteral("Press")));
    QStringList menus;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(menus = reader->children(imageButton)).isEmpty(); }, 60000));
    ASSERT_EQ(menus.size(), 1) << qPrintable(menus.join(QLatin1Char('\n')));
    const QString menu = imageButton + QLatin1Char('/') + menus.first();
    const QString menuItem = QStringLiteral("menu item:");
    QStringList entries;
    for (const QString &child : reader->children(menu)) {
        if (child.startsWith(menuItem))
            entries.append(child.mid(menuItem.size()));
    }
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Paste"), QStringLiteral("Copy"), QStringLiteral("Save as PNG..."),
                           QStringLiteral("Extract Text (OCR)"), QStringLiteral("Delete from All")}))
        << qPrintable(entries.join(QLatin1Char('\n')));

    ASSERT_TRUE(reader->act(menu + QLatin1Char('/') + menuItem + QStringLiteral("Delete from All")));
    const QStringList remaining{QStringLiteral("list item:") + walnutRow,
                                QStringLiteral("list item:") + oldestRow};
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader->children(listPath) == remaining; }, 60000))
        << qPrintable(reader->children(listPath).join(QLatin1Char('\n')));
    // The menu closed with its entry's action, as with a click: the row's button, now the walnut's,
    // holds none.
    EXPECT_TRUE(reader->children(walnutButton).isEmpty());
}

} // namespace
