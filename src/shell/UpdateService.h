#pragma once

#include "platform/update/Updater.h"
#include "platform/update/UpdaterDelegate.h"
#include "shell/AvailableAppUpdate.h"
#include "shell/UpdateRecoveryUserDriver.h"

#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class UpdateAlertPresenter;
class UpdateFileHandoff;
class UserDefaults;

// The application's one wrapper around its updater: decides whether this build checks for updates
// at all, starts the updater (and a background check when automatic checks are on), runs the
// user-initiated checks of the menus, the dashboard and the settings, publishes the update last
// found, and retries a download that the network interrupted when the user asks for it.
//
// The application makes it at launch with its own environment and starts it, so that the updater
// starts at every launch. Main thread only.
class UpdateService : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    // The build's two update settings, as the keys of its build information.
    static inline const QString feedUrlKey = QStringLiteral("KestrovaUpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("KestrovaUpdatePublicKey");

    // Everything the service works with; the application's is application().
    struct Environment {
        QVariantMap buildInfo; // feedUrlKey and publicKeyKey, as the build gives them
        QString appName;
        QString runningVersion; // shown to the user
        QString runningBuild;   // compared with the feed's builds
        QString downloadFolder;
        std::chrono::milliseconds transferTimeout{30000};
        std::chrono::milliseconds automaticCheckInterval{std::chrono::hours(24)};
        std::shared_ptr<UpdateAlertPresenter> alerts;
        std::shared_ptr<UpdateFileHandoff> handoff;
        UserDefaults *defaults = nullptr; // where the automatic-check setting lives
        // Lets a test's local http server stand in for the feed; the application leaves it off.
        bool allowsLoopbackHttp = false;

        // The running application's: the build configuration, message boxes, the desktop's file
        // handling, the given settings and a private folder in the user's cache.
        static Environment application(UserDefaults &defaults);
    };

    UpdateService(Environment environment, bool startImmediately, QObject *parent = nullptr);
    ~UpdateService() override;

    // True when the build information holds text under the key that is not blank and holds no
    // "REPLACE_" placeholder.
    bool hasConfiguredInfoValue(const QString &key) const;
    // Both keys, the feed's first.
    bool updatesConfigured() const;

    // The updater, made on first use. Ask updatesConfigured() first: an unconfigured build never
    // makes one.
    Updater &updater();
    bool hasUpdater() const { return m_updater != nullptr; }

    std::optional<AvailableAppUpdate> availableUpdate() const { return m_availableUpdate; }
    UpdateRecoveryUserDriver &userDriver() { return *m_userDriver; }

    void showUpdatesNotConfiguredAlert();

    // The retry of an interrupted download that the end of a cycle queues: a user-initiated check
    // when the updater is idle and may check.
    void retryInterruptedDownload();

    // The updater's reports.
    void updaterDidFindValidUpdate(Updater &updater, const AppcastItem &item) override;
    void updaterDidNotFindUpdate(Updater &updater) override;
    void updaterDidFinishUpdateCycle(Updater &updater, UpdateCheck check, const UpdateError *error) override;

    // Starts the updater (and a background check when automatic checks are on); the launch calls it
    // once, when updates are configured.
    void start();

public Q_SLOTS:
    // "Check for Updates...": a user-initiated check, or the not-configured alert.
    void checkForUpdates();

Q_SIGNALS:
    // availableUpdate() changed (a check found an update, or found none).
    void availableUpdateChanged();

private:
    void setAvailableUpdate(std::optional<AvailableAppUpdate> update);

    Environment m_environment;
    std::optional<AvailableAppUpdate> m_availableUpdate;
    std::unique_ptr<UpdateRecoveryUserDriver> m_userDriver;
    Updater *m_updater = nullptr;
};
