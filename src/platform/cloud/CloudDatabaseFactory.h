#pragma once

#include "platform/cloud/CloudDatabase.h"

#include <memory>

class UserDefaults;

namespace platform {

// The record database the settings choose: the WebDAV server when "syncServerURL" and
// "syncServerUser" are set, else the folder of "syncFolder" (by default the one in the user's data
// folder), which needs nothing installed and so is always configured.
class CloudDatabaseFactory {
public:
    static std::shared_ptr<CloudDatabase> fromSettings(const UserDefaults &settings);
};

} // namespace platform
