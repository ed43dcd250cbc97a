#pragma once

#include <QString>

#include <functional>

class LoginItemService;
class UserDefaults;

// The one-time login-item registration at launch: a freshly installed copy starts at login without
// the user opening the settings. It is settled once ("launchAtLoginSetupCompleted"); after that
// only the settings screen changes the login item. Until it is settled, every launch tries again.
class LaunchAtLoginSetup {
public:
    // isInstalledLocation answers whether the running copy may register itself (never a build tree).
    LaunchAtLoginSetup(UserDefaults &defaults, LoginItemService &loginItem,
                       std::function<bool()> isInstalledLocation);

    void configure();

    static QString failureMessage(const QString &errorDescription);

private:
    UserDefaults &m_defaults;
    LoginItemService &m_loginItem;
    std::function<bool()> m_isInstalledLocation;
};
