#include "platform/cloud/CloudDatabaseFactory.h"

#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/settings/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <QUrl>

namespace platform {

std::shared_ptr<CloudDatabase> CloudDatabaseFactory::fromSettings(const UserDefaults &settings) {
    if (WebDavCloudDatabase::isConfigured(settings)) {
        return std::make_shared<WebDavCloudDatabase>(
            QUrl(settings.string(SettingsKeys::syncServerURL).value_or(QString())),
            settings.string(SettingsKeys::syncServerUser).value_or(QString()));
    }
    return std::make_shared<FolderCloudDatabase>(FolderCloudDatabase::rootPath(settings));
}

} // namespace platform
