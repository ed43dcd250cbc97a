#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/cloud/SyncPassword.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include "support/ApacheDavServer.h"
#include "support/AwaitCallback.h"
#include "support/SecretServiceKeyring.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The user stores the password with secret-tool under the server address as they wrote it in the
// settings, with or without a final slash (in one place or both), and Kestrova signs in with it.
TEST(SyncPasswordKeyringTest, AnItemStoredAsAUserDoesIsFoundForTheAddressAsWritten) {
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("app-password-7");
    ApacheDavServer server(user, password);
    if (!server.start())
        GTEST_SKIP() << "Apache httpd could not run here: " << server.failure().toStdString();
    ASSERT_TRUE(server.makeFolder(QStringLiteral("dav")));
    SecretServiceKeyring keyring;
    const QString failure = keyring.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_FALSE(QFile::exists(SyncPassword::defaultFilePath())) << "only the keyring may answer";

    const QString dav = server.url().toString() + QStringLiteral("dav");
    struct Case {
        QString inSettings;
        QString inKeyring;
    };
    const Case cases[] = {
        {dav, dav},
        {dav + QLatin1Char('/'), dav + QLatin1Char('/')},
        {dav + QLatin1Char('/'), dav},
        {dav, dav + QLatin1Char('/')},
    };
    for (const Case &c : cases) {
        const std::string name = (c.inSettings + QStringLiteral(" in the settings, ") + c.inKeyring +
                                  QStringLiteral(" in the keyring"))
                                     .toStdString();
        ASSERT_TRUE(SecretServiceKeyring::store(c.inKeyring, user, password)) << name;
        QTemporaryDir folder;
        UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
        settings.setValue(SettingsKeys::syncServerURL, c.inSettings);
        settings.setValue(SettingsKeys::syncServerUser, user);
        const std::shared_ptr<CloudDatabase> database = CloudDatabaseFactory::fromSettings(settings);

        // Available only once the server took the credentials: it asks for them on every request.
        const std::optional<CloudResult<CloudAccountStatus>> status =
            awaitCallback<CloudResult<CloudAccountStatus>>([&](auto done) { database->accountStatus(done); });
        ASSERT_TRUE(status.has_value()) << name;
        ASSERT_TRUE(status->ok()) << name << ": " << status->error().description().toStdString();
        EXPECT_EQ(status->value(), CloudAccountStatus::available) << name;
        ASSERT_TRUE(SecretServiceKeyring::clear(c.inKeyring, user)) << name;
    }
}

} // namespace
