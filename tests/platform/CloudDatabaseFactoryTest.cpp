/*
 * Writes combinations of server address, user and folder into a settings file and checks which
 * kind of record store the factory builds from them. Each row gets its own temporary directory and
 * settings object, so nothing carries over from one row to the next. The store comes back behind
 * its base class and is told apart by casting it to the two concrete types.
 */
#include "platform/cloud/CloudDatabaseFactory.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CloudDatabaseFactoryTest, TheSettingsChooseTheRecordStore) {
    struct Case {
        const char *name;
        QString url;
        QString user;
        QString folder;
        bool webDav;
        QString root; // for a folder store
    };
    // This root is expected for the row with a server but no user as well: an address alone is not
    // enough to choose the server.
    const QString defaultRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/Kestrova/Cloud");
    const Case cases[] = {
        {"nothing set", {}, {}, {}, false, defaultRoot},
        {"a folder",
         {},
         {},
         QStringLiteral("/mnt/shared/kestrova"),
         false,
         QStringLiteral("/mnt/shared/kestrova")},
        {"a server without a user", QStringLiteral("https://cloud.example/dav/"), {}, {}, false, defaultRoot},
        {"a server and a user",
         QStringLiteral("https://cloud.example/dav/"),
         QStringLiteral("alice"),
         QStringLiteral("/mnt/shared/kestrova"),
         true,
         {}},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        UserDefaults settings(folder.filePath(QStringLiteral("settings.json")));
        // An empty column is not written, so these rows test a missing key and not a stored empty
        // string.
        if (!c.url.isEmpty())
            settings.setValue(SettingsKeys::syncServerURL, c.url);
        if (!c.user.isEmpty())
            settings.setValue(SettingsKeys::syncServerUser, c.user);
        if (!c.folder.isEmpty())
            settings.setValue(SettingsKeys::syncFolder, c.folder);
        std::shared_ptr<platform::CloudDatabase> database =
            platform::CloudDatabaseFactory::fromSettings(settings);
        auto *webDav = dynamic_cast<platform::WebDavCloudDatabase *>(database.get());
        auto *local = dynamic_cast<platform::FolderCloudDatabase *>(database.get());
        EXPECT_EQ(webDav != nullptr, c.webDav) << c.name;
        // The cast gives null in the WebDAV row, whose root stays empty and is not compared.
        if (local) {
            EXPECT_EQ(local->root(), c.root) << c.name;
        }
    }
}

} // namespace
