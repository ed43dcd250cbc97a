// Sync to a WebDAV server whose password is nowhere to be found, on a desktop with a keyring: the
// Sync page and the log say where Kestrova looked and why each place gave nothing, and never the
// password.

#include "SettingsFixture.h"
#include "platform/cloud/SyncPassword.h"
#include "settings/InAppSettingsController.h"
#include "settings/InAppSettingsView.h"
#include "settings/SettingsSwitch.h"
#include "settings/SyncSettingsPage.h"
#include "support/LogCapture.h"
#include "support/SecretServiceKeyring.h"
#include "sync/CloudSyncPass.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

constexpr int passPatience = 60000;

// Both cases take the same path: prepare the password file, open the Sync page on new settings,
// click the switch, wait for the pass to end, then compare the page and the log with one expected
// text. The keyring runs but is given no item, so the file alone decides how that text ends.
TEST(SyncPasswordStatusTest, ThePageAndTheLogSayWhyNoPasswordWasFound) {
    SecretServiceKeyring keyring;
    const QString failure = keyring.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Never reached: without a password nothing is sent.
    const QString address = QStringLiteral("https://dav.example.org/dav");
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("app-password-7");
    const QString file = platform::SyncPassword::defaultFilePath();
    // The two-argument arg fills both places in one pass, so a percent sign in the address could
    // not be taken for a place marker. In the cases below, arg binds to the last literal only and
    // leaves this text alone.
    const QString noItem = QStringLiteral("Couldn't sync because no password was found for the sync account. "
                                          "The keyring has no item with server \"%1\" and user \"%2\". ")
                               .arg(address, user);
    struct Case {
        const char *name;
        std::optional<mode_t> fileMode; // absent: no file
        QString status;
    };
    const Case cases[] = {
        {"nothing in the keyring and no file", std::nullopt,
         noItem + QStringLiteral("There is no password file %1.").arg(file)},
        {"nothing in the keyring and a file others may read", 0644,
         noItem + QStringLiteral("The password file %1 is not used, because others may read or change it. "
                                 "Make it private with chmod 600.")
                      .arg(file)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of an earlier case or run must not decide this one.
        QFile::remove(file);
        if (c.fileMode) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(password.toUtf8() + '\n');
            written.close();
            // The mode is set explicitly because the one a new file gets depends on the umask.
            // 0644 lets group and others read, which is what the expected text complains of.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), *c.fileMode), 0);
        }
        SettingsFixture fixture;
        // Address and user are in place before the pass is made and the switch clicked, as the
        // expected text names both.
        fixture.defaults.set(SettingsKeys::syncServerURL, address);
        fixture.defaults.set(SettingsKeys::syncServerUser, user);
        // The passes the application runs, over the record store of these settings.
        fixture.sync->setPass(makeDefaultSyncPass(fixture.defaults));
        std::unique_ptr<InAppSettingsView> view = fixture.makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->controller().selectTab(QStringLiteral("Sync"));
        auto *page = qobject_cast<SyncSettingsPage *>(view->shownPage());
        ASSERT_NE(page, nullptr);

        // Capturing starts before the click, so nothing the pass logs is missed.
        LogCapture log;
        SettingsSwitch *syncSwitch = page->syncSwitch();
        QTest::mouseClick(syncSwitch, Qt::LeftButton, {}, syncSwitch->rect().center());
        using Kind = CloudSyncService::SyncState::Kind;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Idle is also the state before the pass begins, so leaving on it could end the
                // wait too early. Only a state that is neither idle nor syncing counts as the
                // outcome.
                const Kind kind = fixture.sync->state().kind();
                return kind != Kind::idle && kind != Kind::syncing;
            },
            passPatience));

        const QString shown = page->statusValue()->text();
        EXPECT_EQ(shown.toStdString(), c.status.toStdString());
        QStringList logged;
        for (const LogCapture::Message &message : log.messages(QStringLiteral("kestrova.sync")))
            logged.append(message.text);
        // Joining all messages of the category makes a repeated or additional line fail the
        // comparison.
        EXPECT_EQ(logged.join(QLatin1Char('\n')).toStdString(), c.status.toStdString()) << "said once";
        // In the second case the password really is in the file, so a status quoting what was read
        // there would be caught here.
        EXPECT_FALSE(shown.contains(password));
        EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(password));
    }
    QFile::remove(file);
}

} // namespace
