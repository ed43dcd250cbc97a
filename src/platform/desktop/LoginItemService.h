#pragma once

#include <QString>

// Whether the application starts when the user logs in.
enum class LoginItemStatus {
    notRegistered,    // nothing asks for the application to start at login
    enabled,          // the application starts at login
    requiresApproval, // registered, but turned off in the desktop's startup settings
    notFound,         // the login item cannot be looked at (no place for it, or unreadable)
};

QString loginItemStatusName(LoginItemStatus status);

// The application's own login item. Narrow so that the start-up logic and the settings screen can
// be tested against a fake.
class LoginItemService {
public:
    virtual ~LoginItemService();

    virtual LoginItemStatus status() const = 0;
    // Makes the application start at login. False, with a description for the log, on failure.
    virtual bool registerItem(QString *errorDescription = nullptr) = 0;
    // Stops the application starting at login; nothing to remove is success.
    virtual bool unregisterItem(QString *errorDescription = nullptr) = 0;
};
