#pragma once

#include "platform/settings/SettingsKeys.h"
#include "platform/update/AppcastItem.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdaterDelegate.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class UpdateFileHandoff;
class UpdateUserDriver;
class UserDefaults;

// The application's updater. One cycle at a time: fetch the release feed, compare its newest
// release with the running build, and, when the user asks for it, download the artefact into a
// private folder, verify its Ed25519 signature before anything opens it, and hand the verified
// file to the user. An artefact that fails verification is deleted. The running program is never
// replaced.
//
// Only https addresses are fetched. Plain http to this computer is allowed only when the
// configuration says so, which only the tests' local servers need; the application never does.
class Updater : public QObject {
    Q_OBJECT
public:
    static inline const QString productName = QStringLiteral("Kestrova Updater");

    struct Configuration {
        QString feedUrl;
        QString publicKey;    // base64 of the 32-byte Ed25519 public key
        QString runningBuild; // what releases are compared with
        QString downloadFolder;
        std::chrono::milliseconds transferTimeout{30000};
        // While automatic checks are on, a started updater checks in the background this often
        // (the application runs for weeks in the tray); the first such check is the launch's.
        std::chrono::milliseconds automaticCheckInterval{std::chrono::hours(24)};
        qint64 maximumFeedSize = 1024 * 1024;
        // Downloads whose release gives no length stop here rather than fill the disk.
        qint64 maximumArtefactSize = qint64(2) * 1024 * 1024 * 1024;
        UserDefaults *defaults = nullptr; // the automatic-check setting; nullptr keeps it in memory
        // Also fetch plain http from a loopback address (a local test server). Off in the application.
        bool allowsLoopbackHttp = false;
    };

    Updater(Configuration configuration, UpdateUserDriver *userDriver, UpdaterDelegate *delegate,
            UpdateFileHandoff *handoff, QObject *parent = nullptr);
    ~Updater() override;

    // Checks the configuration and readies the download folder. Once started, later calls succeed
    // at once.
    bool start(UpdateError *error = nullptr);
    bool isStarted() const { return m_started; }

    // On unless turned off. Turning it on or off starts or stops the periodic background checks.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // A check whose findings are shown to the user. Ignored while a cycle runs.
    void checkForUpdates();
    // A check that only tells the delegate. Ignored while a cycle runs.
    void checkForUpdatesInBackground();

    // A cycle (check, download or hand-over) is under way.
    bool sessionInProgress() const { return m_busy; }
    bool canCheckForUpdates() const { return m_started && !m_busy; }

    const Configuration &configuration() const { return m_configuration; }

    // The rule for every address the updater fetches: https, and plain http to a loopback address
    // only when allowed.
    static bool isAllowedAddress(const QUrl &url, bool allowLoopbackHttp = false);

private:
    void beginCycle(UpdateCheck check);
    void finishCycle(std::optional<UpdateError> error = std::nullopt);
    void fail(const UpdateError &error);
    QNetworkReply *get(const QUrl &url);
    void feedFinished();
    void foundRelease(const AppcastItem &item);
    void startDownload(const AppcastItem &item);
    void downloadReadyRead();
    void downloadFinished();
    void cancelDownload();
    void handOver(const QString &path, int choice);
    void discardPartialFile();
    void refreshAutomaticTimer();
    QString artefactFileName(const AppcastItem &item) const;

    Configuration m_configuration;
    UpdateUserDriver *m_userDriver;
    UpdaterDelegate *m_delegate;
    UpdateFileHandoff *m_handoff;
    QNetworkAccessManager *m_network;
    QTimer *m_automaticTimer;
    QUrl m_feedUrl;
    QByteArray m_publicKey;
    bool m_started = false;
    bool m_automaticChecks = SettingsKeys::automaticallyChecksForUpdates.fallback();

    bool m_busy = false;
    UpdateCheck m_check = UpdateCheck::background;
    quint64 m_cycle = 0;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelRequested = false;
    AppcastItem m_item;
    std::unique_ptr<QFile> m_file;
    qint64 m_received = 0;
    bool m_oversized = false;
    bool m_writeFailed = false;
};
