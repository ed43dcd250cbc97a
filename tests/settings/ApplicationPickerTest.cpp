/*
 * Tests how an application is picked to be ignored, from the list of names up to capture itself.
 * The model tests check which names are offered and how typed text filters them, and the dialog
 * test drives the same model through key presses. The last test joins the steps: desktop entries
 * are written to a folder and indexed, one is chosen in the dialog and stored in the settings, and
 * copies are then made from two applications to see which one is kept.
 */
#include "capture/CaptureFixture.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "settings/ApplicationPickerDialog.h"
#include "settings/ApplicationPickerModel.h"
#include "settings/InAppSettingsController.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The file id is the name in lower case with the ending added: Text Editor becomes "text
// editor.desktop". Two entries of the same name therefore get the same id as well.
DesktopEntry entry(const QString &name, const QString &localized = QString(), bool noDisplay = false) {
    DesktopEntry result;
    result.fileId = name.toLower() + QStringLiteral(".desktop");
    result.name = name;
    result.localizedName = localized;
    result.noDisplay = noDisplay;
    return result;
}

// filtered() gives positions in choices(), not names; this turns them back into names and keeps
// their order.
QStringList names(const ApplicationPickerModel &model, const QList<int> &positions) {
    QStringList list;
    for (int i : positions)
        list << model.choices().at(i).name;
    return list;
}

TEST(ApplicationPickerModelTest, OffersInstalledAndHistoryNamesOnceSortedWithoutThoseAlreadyIgnored) {
    // The arguments are installed entries, names from the history and names already ignored.
    // Terminal comes in three times and is offered once, Zoom is dropped as ignored, and the blank
    // history name is dropped too. Polkit Agent is a hidden entry but also in the history, and it
    // is offered.
    const ApplicationPickerModel model(
        {entry(QStringLiteral("Terminal"), QStringLiteral("Terminal")), entry(QStringLiteral("firefox")),
         entry(QStringLiteral("Calculator"), QString::fromUtf8("Rechner")), entry(QStringLiteral("Zoom")),
         entry(QStringLiteral("Polkit Agent"), QString(), true), entry(QStringLiteral("Terminal"))},
        {QStringLiteral("Terminal"), QStringLiteral("Legacy Editor"), QStringLiteral("  "),
         QStringLiteral("Polkit Agent")},
        {QStringLiteral("Zoom")});
    QStringList all;
    for (const ApplicationPickerModel::Choice &choice : model.choices())
        all << choice.name;
    // The order ignores case: firefox stands between Calculator and Legacy Editor, where a plain
    // comparison would put it last.
    EXPECT_EQ(all, (QStringList{QStringLiteral("Calculator"), QStringLiteral("firefox"),
                                QStringLiteral("Legacy Editor"), QStringLiteral("Polkit Agent"),
                                QStringLiteral("Terminal")}));
    EXPECT_EQ(model.choices().at(0).detail, QStringLiteral("Rechner"));
    // Position 4 is Terminal, which has an entry; position 2 is Legacy Editor, known from the
    // history alone.
    EXPECT_TRUE(model.choices().at(4).installed);
    EXPECT_FALSE(model.choices().at(2).installed);

    // Blank text filters nothing. Case and accents are ignored, and the localized name counts too:
    // "réchner" finds Calculator through Rechner. Words match separately, so "leg ed" finds Legacy
    // Editor.
    const std::pair<QString, QStringList> filters[] = {
        {QString(), all},
        {QStringLiteral("  "), all},
        {QStringLiteral("TERM"), {QStringLiteral("Terminal")}},
        {QString::fromUtf8("r\u00E9chner"), {QStringLiteral("Calculator")}},
        {QStringLiteral("leg ed"), {QStringLiteral("Legacy Editor")}},
        {QStringLiteral("zebra"), {}},
    };
    for (const auto &[text, expected] : filters)
        EXPECT_EQ(names(model, model.filtered(text)), expected) << text.toStdString();
}

TEST(ApplicationPickerDialogTest, TypingNarrowsTheListAndKeepsTheBestMatchChosen) {
    ApplicationPickerDialog dialog(
        ApplicationPickerModel({entry(QStringLiteral("Terminal")), entry(QStringLiteral("Text Editor")),
                                entry(QStringLiteral("Files"))},
                               {QStringLiteral("Firefox")}, {}),
        nullptr);
    // Three installed entries and Firefox from the history.
    EXPECT_EQ(dialog.listedNames().size(), 4);
    QPushButton *add = nullptr;
    // The button is found by its role, so its text can be checked apart from finding it. If there
    // is none, add stays null and the assertion ends the test before it is used.
    for (QAbstractButton *button : dialog.buttons()->buttons()) {
        if (dialog.buttons()->buttonRole(button) == QDialogButtonBox::AcceptRole)
            add = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add"));

    // Terminal and Text Editor contain "te", Files and Firefox do not. The first match is chosen
    // without a further key.
    QTest::keyClicks(dialog.filterField(), QStringLiteral("te"));
    EXPECT_EQ(dialog.listedNames(), (QStringList{QStringLiteral("Terminal"), QStringLiteral("Text Editor")}));
    EXPECT_EQ(dialog.chosenName(), QStringLiteral("Terminal"));
    EXPECT_TRUE(add->isEnabled());
    // The key goes to the filter field and yet moves the choice in the list, so the user need not
    // leave the field.
    QTest::keyClick(dialog.filterField(), Qt::Key_Down);
    EXPECT_EQ(dialog.chosenName(), QStringLiteral("Text Editor"));

    // These keys are added to the text already there, so the filter is now "tezzz". With no match
    // there is no chosen name, and Add is disabled.
    QTest::keyClicks(dialog.filterField(), QStringLiteral("zzz"));
    EXPECT_TRUE(dialog.listedNames().isEmpty());
    EXPECT_FALSE(dialog.chosenName());
    EXPECT_FALSE(add->isEnabled());
}

// Through the names capture records: the picker stores the name of an application's desktop entry,
// which is what capture gives its copies, so they are skipped; nothing of the entry is run.
class IgnoredApplicationRoundTripTest : public CaptureFixture {
protected:
    // ASSERT_TRUE returns from the function it stands in, which is why this returns void. The file
    // is closed when the function ends, so its content is on disk before the index reads the
    // folder.
    void writeEntry(const QString &fileName, const QByteArray &content) {
        const QString path = folder.filePath(QStringLiteral("applications/") + fileName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(IgnoredApplicationRoundTripTest, AnApplicationChosenInThePickerIsSkippedByCapture) {
    // Both entries would create this file if their Exec line were run, so its absence at the end
    // shows that neither was.
    const QString ran = folder.filePath(QStringLiteral("ran"));
    writeEntry(QStringLiteral("org.gnome.Terminal.desktop"),
               "[Desktop Entry]\nType=Application\nName=GNOME Terminal\nName[de]=Terminal\n"
               "StartupWMClass=Gnome-terminal-server\nExec=touch " +
                   ran.toUtf8() + "\n");
    writeEntry(QStringLiteral("org.gnome.TextEditor.desktop"),
               "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=touch " + ran.toUtf8() + "\n");
    const DesktopEntryIndex index({folder.filePath(QStringLiteral("applications"))});
    // The window's identifiers lead to the entry through its StartupWMClass. The result is the
    // plain Name, "GNOME Terminal", and not the German "Terminal"; the dialog must offer that same
    // string for the later comparison to work.
    const QString terminal = index.applicationName(QStringLiteral("gnome-terminal-server"),
                                                   QStringLiteral("Gnome-terminal-server"),
                                                   QStringLiteral("gnome-terminal-server"));
    ASSERT_EQ(terminal, QStringLiteral("GNOME Terminal"));

    ApplicationPickerDialog dialog(ApplicationPickerModel(index.entries(), {}, {}), nullptr);
    QTest::keyClicks(dialog.filterField(), QStringLiteral("terminal"));
    ASSERT_EQ(dialog.listedNames(), QStringList{terminal});
    InAppSettingsServices services;
    services.settings = &defaults;
    InAppSettingsController settings(services, {});
    // chosenName() is optional. It holds a value here because the filter left one application, and
    // the first match is chosen.
    settings.addIgnoredAppNamed(*dialog.chosenName());
    EXPECT_EQ(defaults.value(SettingsKeys::ignoredApps), QStringList{terminal});

    // The first copy is made while the ignored application is active, the second from one that is
    // not ignored. runQueued() comes before the check so that waiting capture work is done, and
    // only the editor's text remains.
    workspace.activate(terminal);
    copy(QStringLiteral("from the terminal"));
    workspace.activate(QStringLiteral("Text Editor"));
    copy(QStringLiteral("from the editor"));
    runQueued();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("from the editor")});
    EXPECT_FALSE(QFile::exists(ran));
}

} // namespace
