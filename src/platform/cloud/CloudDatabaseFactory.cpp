/*
 * Chooses the record store from the settings as they stand at the call. Nothing is cached: each
 * call makes a new database object.
 */
#include "platform/cloud/CloudDatabaseFactory.h"

#include "platform/cloud/FolderCloudDatabase.h"
#include "platform/cloud/WebDavCloudDatabase.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

namespace platform {

std::shared_ptr<CloudDatabase> CloudDatabaseFactory::fromSettings(const UserDefaults &settings) {
    if (WebDavCloudDatabase::isConfigured(settings)) {
        return std::make_shared<WebDavCloudDatabase>(settings.value(SettingsKeys::syncServerURL),
                                                     settings.value(SettingsKeys::syncServerUser));
    }
    // The folder store is the fallback, so the caller gets a database in either case.
    return std::make_shared<FolderCloudDatabase>(FolderCloudDatabase::rootPath(settings));
}

} // namespace platform
