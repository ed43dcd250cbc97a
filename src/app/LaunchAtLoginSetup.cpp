#include "app/LaunchAtLoginSetup.h"

#include "platform/desktop/LoginItemService.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/ApplicationIdentity.h"

#include <QLoggingCategory>

#include <utility>

namespace {

// Named on first use, after the application installed its identity.
const QLoggingCategory &lcLaunchAtLogin() {
    static const QByteArray name = ApplicationIdentity::current().loggingCategoryName("LaunchAtLogin");
    static const QLoggingCategory category(name.constData(), QtInfoMsg);
    return category;
}

} // namespace

LaunchAtLoginSetup::LaunchAtLoginSetup(UserDefaults &defaults, LoginItemService &loginItem,
                                       std::function<bool()> isInstalledLocation)
    : m_defaults(defaults)
    , m_loginItem(loginItem)
    , m_isInstalledLocation(std::move(isInstalledLocation)) {}

void LaunchAtLoginSetup::configure() {
    if (m_defaults.value(SettingsKeys::launchAtLoginSetupCompleted))
        return;
    if (!m_defaults.value(SettingsKeys::launchAtLogin)) {
        // The user said no before we asked: respected for good, nothing is registered.
        m_defaults.set(SettingsKeys::launchAtLoginSetupCompleted, true);
        return;
    }
    // A copy run from elsewhere tries again at its next launch, perhaps installed by then.
    if (!m_isInstalledLocation || !m_isInstalledLocation())
        return;

    if (m_loginItem.status() == LoginItemStatus::notRegistered) {
        QString error;
        if (!m_loginItem.registerItem(&error)) {
            qCWarning(lcLaunchAtLogin).noquote() << failureMessage(error);
            return;
        }
    }
    const LoginItemStatus status = m_loginItem.status();
    if (status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval)
        m_defaults.set(SettingsKeys::launchAtLoginSetupCompleted, true);
}

QString LaunchAtLoginSetup::failureMessage(const QString &errorDescription) {
    return QStringLiteral("Could not configure launch at login: %1").arg(errorDescription);
}
