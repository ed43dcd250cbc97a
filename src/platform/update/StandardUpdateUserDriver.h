#pragma once

#include "platform/update/UpdateUserDriver.h"

#include <memory>

class UpdateAlertPresenter;

// The updater's own windows: alerts for a found update, for none, for a finished download and for
// errors, and a progress window while downloading. Applications derive from it to change how
// some of them are shown.
class StandardUpdateUserDriver : public UpdateUserDriver {
public:
    // The application being updated, as the texts name it.
    struct Host {
        QString name;
        QString displayVersion;
    };

    StandardUpdateUserDriver(Host host, std::shared_ptr<UpdateAlertPresenter> presenter);
    ~StandardUpdateUserDriver() override;

    void showUpdateFound(const AppcastItem &item, std::function<void(UpdateChoice)> reply) override;
    void showUpdateNotFound(std::function<void()> acknowledgement) override;
    void showDownloadStarted(const AppcastItem &item, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 expected) override;
    void showReadyToInstall(const AppcastItem &item, const QString &path,
                            std::function<void(InstallChoice)> reply) override;
    void showUpdaterError(const UpdateError &error, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;

    const Host &host() const { return m_host; }
    UpdateAlertPresenter &presenter() const { return *m_presenter; }

private:
    Host m_host;
    std::shared_ptr<UpdateAlertPresenter> m_presenter;
};
