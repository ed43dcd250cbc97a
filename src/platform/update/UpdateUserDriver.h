#pragma once

#include "platform/update/AppcastItem.h"
#include "platform/update/UpdateError.h"

#include <QString>

#include <functional>

// What the updater shows the user during a user-initiated update cycle. Every question is answered
// through its reply, which may come later; the updater goes on only once it has been called.
class UpdateUserDriver {
public:
    enum class UpdateChoice { install, later };
    enum class InstallChoice { open, reveal, later };

    virtual ~UpdateUserDriver();

    // A newer release was found: download it now or not.
    virtual void showUpdateFound(const AppcastItem &item, std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdateNotFound(std::function<void()> acknowledgement) = 0;
    // The installation window: the download under way, which cancel stops.
    virtual void showDownloadStarted(const AppcastItem &item, std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(qint64 received, qint64 expected) = 0;
    // The artefact is downloaded and verified: hand it over now or later.
    virtual void showReadyToInstall(const AppcastItem &item, const QString &path,
                                    std::function<void(InstallChoice)> reply) = 0;
    // An error ended the cycle; acknowledgement once the user has answered.
    virtual void showUpdaterError(const UpdateError &error, std::function<void()> acknowledgement) = 0;
    // Closes the installation window, if it shows.
    virtual void dismissUpdateInstallation() = 0;
};
