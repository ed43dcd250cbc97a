/*
 * Runs one update cycle at a time: fetch the feed, pick the newest release, ask the user, download
 * into a partial file, verify it, rename it and hand it over. A cycle opens in beginCycle and
 * closes in finishCycle, with fail showing the error first when the user asked for the check. The
 * handlers share m_reply, m_file and flags that are set before an abort to record its reason. User
 * replies carry the cycle's number and are ignored once another cycle has begun. Until start has
 * succeeded, a check ends in an error.
 */
#include "platform/update/Updater.h"

#include "platform/settings/UserDefaults.h"
#include "platform/update/AppcastParser.h"
#include "platform/update/UpdateFileHandoff.h"
#include "platform/update/UpdateSignature.h"
#include "platform/update/UpdateUserDriver.h"
#include "platform/update/UpdateVersionComparator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace {

const QString partialSuffix = QStringLiteral(".part");
// Marks a reply aborted for its redirect; the error code alone would look like any other
// cancellation.
const char *const refusedRedirectProperty = "kestrovaRefusedRedirect";

UpdateError refusedRedirect() {
    return UpdateError(UpdateError::updaterDomain, UpdateError::insecureDownload,
                       QStringLiteral("The update server redirected to an address that is not secure."),
                       QStringLiteral("Nothing was downloaded from it."));
}

UpdateError updaterError(int code, const QString &description, const QString &suggestion = {}) {
    return UpdateError(UpdateError::updaterDomain, code, description, suggestion);
}

// Calls the function at most once, however often the wrapper is called.
template <typename... Args> std::function<void(Args...)> once(std::function<void(Args...)> function) {
    // Copies of a std::function copy its captures, so the pending call sits behind a shared
    // pointer that all copies of the wrapper see.
    auto pending = std::make_shared<std::function<void(Args...)>>(std::move(function));
    return [pending](Args... args) {
        if (!*pending)
            return;
        // The call is moved out and the slot cleared before it runs, so a nested call finds
        // nothing, and its captures live until it returns.
        auto call = std::move(*pending);
        *pending = nullptr;
        call(args...);
    };
}

} // namespace

Updater::Updater(Configuration configuration, UpdateUserDriver *userDriver, UpdaterDelegate *delegate,
                 UpdateFileHandoff *handoff, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_userDriver(userDriver)
    , m_delegate(delegate)
    , m_handoff(handoff)
    , m_network(new QNetworkAccessManager(this))
    , m_automaticTimer(new QTimer(this)) {
    m_automaticTimer->setInterval(m_configuration.automaticCheckInterval);
    connect(m_automaticTimer, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater() {
    // Disconnecting comes first because abort emits finished, which would otherwise run a handler
    // that reports to the driver and delegate during destruction.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    discardPartialFile();
}

bool Updater::isAllowedAddress(const QUrl &url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http" || !allowLoopbackHttp)
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

// A second call after success does nothing. After a refusal m_started stays false, so a later call
// goes through all the checks again. The address and key are checked before the disk is touched,
// and error may be null.
bool Updater::start(UpdateError *error) {
    if (m_started)
        return true;
    auto refuse = [error](const UpdateError &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString suggestion = QStringLiteral("This copy of Kestrova was built with an update setting that "
                                              "cannot be used; updates stay off.");
    m_feedUrl = QUrl(m_configuration.feedUrl.trimmed(), QUrl::StrictMode);
    if (!isAllowedAddress(m_feedUrl, m_configuration.allowsLoopbackHttp))
        return refuse(updaterError(UpdateError::invalidConfiguration,
                                   QStringLiteral("The update feed address is not a secure (https) address."),
                                   suggestion));
    m_publicKey = UpdateSignature::decodePublicKey(m_configuration.publicKey);
    if (m_publicKey.isEmpty())
        return refuse(updaterError(UpdateError::invalidConfiguration,
                                   QStringLiteral("The public key for verifying updates is not valid."),
                                   suggestion));
    if (!UpdateSignature::initialize())
        return refuse(updaterError(UpdateError::invalidConfiguration,
                                   QStringLiteral("The signature library could not be started.")));
    // QDir takes an empty path for the current directory, so that case is refused before mkpath
    // and setPermissions can act on it. The folder is then limited to its owner.
    QDir folder(m_configuration.downloadFolder);
    if (m_configuration.downloadFolder.isEmpty() || !folder.mkpath(QStringLiteral(".")) ||
        !QFile::setPermissions(folder.absolutePath(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return refuse(updaterError(UpdateError::downloadFolderFailed,
                                   QStringLiteral("The folder for downloaded updates could not be made.")));
    // Downloads that a previous run left unfinished were never verified.
    for (const QFileInfo &leftover : folder.entryInfoList({QLatin1Char('*') + partialSuffix}, QDir::Files))
        QFile::remove(leftover.absoluteFilePath());
    if (m_configuration.defaults)
        m_automaticChecks = m_configuration.defaults->value(SettingsKeys::automaticallyChecksForUpdates);
    m_started = true;
    refreshAutomaticTimer();
    return true;
}

void Updater::refreshAutomaticTimer() {
    if (m_started && automaticallyChecksForUpdates()) {
        // Starting an active timer again would push the next check back by a whole interval.
        if (!m_automaticTimer->isActive())
            m_automaticTimer->start();
    } else {
        m_automaticTimer->stop();
    }
}

bool Updater::automaticallyChecksForUpdates() const {
    // The stored setting is read afresh each time, so a change made elsewhere counts at the next
    // call; the member answers when there is no settings store.
    if (m_configuration.defaults)
        return m_configuration.defaults->value(SettingsKeys::automaticallyChecksForUpdates);
    return m_automaticChecks;
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    m_automaticChecks = on;
    if (m_configuration.defaults)
        m_configuration.defaults->set(SettingsKeys::automaticallyChecksForUpdates, on);
    // Switching on starts the timer but no check; the first one comes after a full interval.
    refreshAutomaticTimer();
}

void Updater::checkForUpdates() {
    beginCycle(UpdateCheck::userInitiated);
}

void Updater::checkForUpdatesInBackground() {
    beginCycle(UpdateCheck::background);
}

// Makes the request for the feed and for the artefact alike, so both follow the same timeout and
// redirect rules. The caller connects its own handlers to the reply.
QNetworkReply *Updater::get(const QUrl &url) {
    QNetworkRequest request(url);
    // Limits the time without any bytes moving, not the whole transfer, so a slow but steady
    // download is not cut off.
    request.setTransferTimeout(int(m_configuration.transferTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Every redirect must itself be an allowed address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrova-Updater"));
    QNetworkReply *reply = m_network->get(request);
    const bool loopback = m_configuration.allowsLoopbackHttp;
    // Under this policy Qt waits at each redirect until redirectAllowed is emitted or the reply is
    // aborted. The property must be set before abort, since the finished handler reads it.
    connect(reply, &QNetworkReply::redirected, reply, [reply, loopback](const QUrl &target) {
        if (isAllowedAddress(target, loopback)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty(refusedRedirectProperty, true);
            reply->abort();
        }
    });
    return reply;
}

void Updater::beginCycle(UpdateCheck check) {
    // The cycle stays busy while a question to the user is open, so a timer check that fires
    // meanwhile is dropped, not queued.
    if (m_busy)
        return;
    m_busy = true;
    m_check = check;
    // Callbacks hold the number of the cycle they were made in; raising it turns those of earlier
    // cycles into no-ops.
    ++m_cycle;
    m_cancelRequested = false;
    m_item = AppcastItem();
    if (!m_started) {
        fail(updaterError(UpdateError::invalidConfiguration,
                          QStringLiteral("The updater has not been started.")));
        return;
    }
    m_reply = get(m_feedUrl);
    // The feed is not read until it has finished, so bytesAvailable is the total so far. The flag
    // goes up before abort so that feedFinished can tell this from a network failure.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (m_reply && m_reply->bytesAvailable() > m_configuration.maximumFeedSize) {
            m_oversized = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &Updater::feedFinished);
}

void Updater::finishCycle(std::optional<UpdateError> error) {
    if (!m_busy)
        return;
    // Cleared before the delegate is called, so the delegate can begin a new cycle from its
    // callback.
    m_busy = false;
    m_reply = nullptr;
    // Removes a partial download however the cycle ended; a verified file is no longer held in
    // m_file by then and stays.
    discardPartialFile();
    if (error)
        qWarning("Update cycle ended with an error: %s", qPrintable(error->chainText()));
    // The error pointer refers to this call's own parameter and is valid just until the delegate
    // returns.
    if (m_delegate)
        m_delegate->updaterDidFinishUpdateCycle(*this, m_check, error ? &*error : nullptr);
}

// Ends the cycle with an error. A background check is only logged and reported to the delegate;
// one the user asked for stays busy until the error is acknowledged. The partial file is deleted
// at once, not left on disk while the alert is open.
void Updater::fail(const UpdateError &error) {
    discardPartialFile();
    if (m_check != UpdateCheck::userInitiated || !m_userDriver) {
        finishCycle(error);
        return;
    }
    const quint64 cycle = m_cycle;
    m_userDriver->showUpdaterError(error, once(std::function<void()>([this, cycle, error] {
                                       if (cycle == m_cycle)
                                           finishCycle(error);
                                   })));
}

void Updater::feedFinished() {
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // The reply is still emitting its signal here, so its deletion waits for the event loop.
    reply->deleteLater();
    m_reply = nullptr;
    // Reading the flag also resets it, so it cannot leak into the download, which uses the same
    // one.
    const bool oversized = std::exchange(m_oversized, false);
    if (oversized) {
        fail(updaterError(UpdateError::feedUnreadable, QStringLiteral("The update feed could not be read."),
                          QStringLiteral("The feed is larger than any release list.")));
        return;
    }
    // This and the size check come before the general error check: both abort the reply, and
    // fromNetworkReply would describe that cancellation as a timeout.
    if (reply->property(refusedRedirectProperty).toBool()) {
        fail(refusedRedirect());
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(updaterError(UpdateError::feedFetchFailed,
                          QStringLiteral("An error occurred while checking for updates."),
                          QStringLiteral("Please try again later."))
                 .causedBy(UpdateError::fromNetworkReply(reply->error(), reply->errorString(), true)));
        return;
    }
    const AppcastParser::Result parsed = AppcastParser::parse(reply->readAll());
    if (parsed.error) {
        fail(*parsed.error);
        return;
    }
    // A copy, because the addresses are rewritten. With a feed at /updates/feed.xml, "app.run"
    // becomes /updates/app.run on the same host; an absolute address stays as it is.
    QList<AppcastItem> items = parsed.items;
    // A relative download address is relative to the feed's own.
    for (AppcastItem &item : items)
        item.downloadUrl = m_feedUrl.resolved(item.downloadUrl);
    // Feed order does not matter, except that the first of two equal builds is kept. The pointer
    // refers into items, which must not change after this.
    const AppcastItem *newest = nullptr;
    for (const AppcastItem &item : items)
        if (!newest || UpdateVersionComparator::compare(item.version, newest->version) > 0)
            newest = &item;
    // The running build must be strictly older, so the same build or an older feed offers nothing.
    if (newest && UpdateVersionComparator::compare(newest->version, m_configuration.runningBuild) > 0) {
        foundRelease(*newest);
        return;
    }
    if (m_delegate)
        m_delegate->updaterDidNotFindUpdate(*this);
    if (m_check != UpdateCheck::userInitiated || !m_userDriver) {
        finishCycle();
        return;
    }
    const quint64 cycle = m_cycle;
    m_userDriver->showUpdateNotFound(once(std::function<void()>([this, cycle] {
        if (cycle == m_cycle)
            finishCycle();
    })));
}

void Updater::foundRelease(const AppcastItem &item) {
    // Kept in a member because the item belongs to feedFinished's local list, while the user's
    // reply may come after that has gone.
    m_item = item;
    if (m_delegate)
        m_delegate->updaterDidFindValidUpdate(*this, item);
    // A background check only tells; the user decides when they ask.
    if (m_check != UpdateCheck::userInitiated || !m_userDriver) {
        finishCycle();
        return;
    }
    const quint64 cycle = m_cycle;
    m_userDriver->showUpdateFound(item, once(std::function<void(UpdateUserDriver::UpdateChoice)>(
                                            [this, cycle](UpdateUserDriver::UpdateChoice choice) {
                                                if (cycle != m_cycle)
                                                    return;
                                                // Uses m_item and not the parameter, whose reference
                                                // may be dead by the time the reply runs.
                                                if (choice == UpdateUserDriver::UpdateChoice::install)
                                                    startDownload(m_item);
                                                else
                                                    finishCycle();
                                            })));
}

QString Updater::artefactFileName(const AppcastItem &item) const {
    // Only the last path segment, reduced to harmless characters: the feed must not choose where
    // the file lands.
    QString name = QFileInfo(item.downloadUrl.path()).fileName();
    // "/releases/My App 2.4.deb" becomes "My_App_2.4.deb". A path that ends in a slash leaves no
    // name, so build 310 falls back to "Kestrova-310".
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._+-]")), QStringLiteral("_"));
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Kestrova-%1").arg(item.version);
    return name;
}

void Updater::startDownload(const AppcastItem &item) {
    // The address and the signature's length are checked before a file is made or a request sent,
    // so a refused release touches neither disk nor network.
    if (!isAllowedAddress(item.downloadUrl, m_configuration.allowsLoopbackHttp)) {
        fail(updaterError(UpdateError::insecureDownload,
                          QStringLiteral("The update's download address is not a secure (https) address."),
                          QStringLiteral("Nothing was downloaded.")));
        return;
    }
    if (item.signature.size() != UpdateSignature::signatureSize) {
        fail(
            updaterError(UpdateError::signatureRefused, QStringLiteral("The update is not signed."),
                         QStringLiteral("An unsigned update cannot be verified, so it was not downloaded.")));
        return;
    }
    const QString path =
        QDir(m_configuration.downloadFolder).absoluteFilePath(artefactFileName(item)) + partialSuffix;
    // Held in m_file even when opening fails, so that fail can remove whatever was created.
    // Truncating drops the bytes of an earlier attempt under the same name.
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(updaterError(UpdateError::downloadFolderFailed,
                          QStringLiteral("The update could not be saved in its download folder.")));
        return;
    }
    // The counter and flags describe a single transfer and must be reset before its first signal
    // arrives.
    m_received = 0;
    m_oversized = false;
    m_writeFailed = false;
    m_cancelRequested = false;
    if (m_userDriver)
        m_userDriver->showDownloadStarted(item, [this, cycle = m_cycle] {
            if (cycle == m_cycle)
                cancelDownload();
        });
    m_reply = get(item.downloadUrl);
    connect(m_reply, &QNetworkReply::readyRead, this, &Updater::downloadReadyRead);
    // The feed's length is preferred as the total when it is above 0; otherwise the server's
    // figure is passed on, which is -1 when unknown.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_userDriver)
            m_userDriver->showDownloadProgress(received, m_item.length > 0 ? m_item.length : total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &Updater::downloadFinished);
}

// Moves the bytes that have arrived into the partial file. It runs for each readyRead and once
// more from downloadFinished for the last ones.
void Updater::downloadReadyRead() {
    if (!m_reply || !m_file)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // More than announced is not the announced artefact: stop rather than fill the disk.
    const qint64 limit = m_item.length >= 0 ? m_item.length : m_configuration.maximumArtefactSize;
    // With an announced length of 1234, the chunk that brings the count to 1235 or more is not
    // written. A negative length means none was announced, and the configured maximum applies.
    if (m_received > limit) {
        m_oversized = true;
        m_reply->abort();
        return;
    }
    if (m_file->write(chunk) != chunk.size()) {
        // The flag must precede abort, which can run downloadFinished before it returns; m_reply
        // may then be null, so nothing here uses it afterwards.
        m_writeFailed = true;
        m_reply->abort();
    }
}

// Only marks the wish and stops the transfer; downloadFinished does the clean-up. Once the
// transfer has ended there is no reply, and a late click does nothing.
void Updater::cancelDownload() {
    if (!m_reply)
        return;
    m_cancelRequested = true;
    m_reply->abort();
}

void Updater::downloadFinished() {
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Must run while m_reply is still set and before the flags are read, as the last bytes can
    // themselves exceed the limit or fail to be written.
    downloadReadyRead();
    reply->deleteLater();
    m_reply = nullptr;
    const bool oversized = std::exchange(m_oversized, false);
    const bool cancelled = std::exchange(m_cancelRequested, false);
    const bool writeFailed = std::exchange(m_writeFailed, false);
    // The user's own cancel comes first and is no error: the window closes and the delegate gets a
    // null error.
    if (cancelled) {
        discardPartialFile();
        if (m_userDriver)
            m_userDriver->dismissUpdateInstallation();
        finishCycle();
        return;
    }
    if (oversized) {
        fail(updaterError(UpdateError::signatureRefused, QStringLiteral("The update could not be verified."),
                          QStringLiteral("The download is larger than the release announced, so it was "
                                         "deleted.")));
        return;
    }
    if (writeFailed || reply->property(refusedRedirectProperty).toBool()) {
        fail(writeFailed
                 ? updaterError(UpdateError::downloadFolderFailed,
                                QStringLiteral("The update could not be saved in its download folder."))
                 : refusedRedirect());
        return;
    }
    // Shared by the two failures below, which differ only in the cause attached.
    const UpdateError downloadError = updaterError(
        UpdateError::downloadFailed, QStringLiteral("An error occurred while downloading the update."),
        QStringLiteral("Please try again later."));
    if (reply->error() != QNetworkReply::NoError) {
        fail(downloadError.causedBy(
            UpdateError::fromNetworkReply(reply->error(), reply->errorString(), true)));
        return;
    }
    // QFile buffers writes, so a full disk may show up only at this flush.
    if (!m_file || !m_file->flush()) {
        fail(updaterError(UpdateError::downloadFolderFailed,
                          QStringLiteral("The update could not be saved in its download folder.")));
        return;
    }
    // A transfer that ended early without an error still lost its connection.
    if (m_item.length >= 0 && m_received < m_item.length) {
        // Qt reported no error here, so the cause is made by hand; networkCode turns it into
        // networkConnectionLost.
        fail(downloadError.causedBy(UpdateError::fromNetworkReply(
            QNetworkReply::RemoteHostClosedError,
            QStringLiteral("The transfer ended before the whole file arrived."))));
        return;
    }
    const QString partialPath = m_file->fileName();
    // Closed so that verification reads the complete file by its path. m_file itself stays set,
    // because a failure from here on relies on it to find and delete the partial file.
    m_file->close();
    if (!UpdateSignature::verifyFile(partialPath, m_item.signature, m_publicKey)) {
        fail(updaterError(UpdateError::signatureRefused,
                          QStringLiteral("The update is improperly signed and could not be verified."),
                          QStringLiteral("The downloaded file was deleted.")));
        return;
    }
    // Only a verified file gets its real name.
    const QString finalPath = partialPath.chopped(partialSuffix.size());
    // QFile::rename does not overwrite, so an earlier download of the same name has to go first.
    QFile::remove(finalPath);
    if (!QFile::rename(partialPath, finalPath)) {
        fail(updaterError(UpdateError::downloadFolderFailed,
                          QStringLiteral("The update could not be saved in its download folder.")));
        return;
    }
    // From here discardPartialFile has nothing to delete, and the verified file outlives the
    // cycle.
    m_file.reset();
    if (!m_userDriver) {
        finishCycle();
        return;
    }
    const quint64 cycle = m_cycle;
    m_userDriver->showReadyToInstall(m_item, finalPath,
                                     once(std::function<void(UpdateUserDriver::InstallChoice)>(
                                         [this, cycle, finalPath](UpdateUserDriver::InstallChoice choice) {
                                             if (cycle == m_cycle)
                                                 handOver(finalPath, int(choice));
                                         })));
}

void Updater::handOver(const QString &path, int choice) {
    const auto installChoice = UpdateUserDriver::InstallChoice(choice);
    // Stays true for later and when there is no handoff: the cycle then ends without an error and
    // the file waits in the download folder.
    bool handedOver = true;
    if (m_handoff && installChoice == UpdateUserDriver::InstallChoice::open)
        handedOver = m_handoff->open(path);
    else if (m_handoff && installChoice == UpdateUserDriver::InstallChoice::reveal)
        handedOver = m_handoff->reveal(path);
    // The verified file is kept when the desktop fails to take it, and the message tells the user
    // where it lies.
    if (!handedOver) {
        fail(updaterError(UpdateError::handoffFailed, QStringLiteral("The update could not be opened."),
                          QStringLiteral("It is in %1.").arg(QDir::toNativeSeparators(path))));
        return;
    }
    finishCycle();
}

// Does nothing without a file, so fail and then finishCycle can both call it. The path must be
// read before the reset, and the file is closed before it is removed.
void Updater::discardPartialFile() {
    if (!m_file)
        return;
    const QString path = m_file->fileName();
    m_file->close();
    m_file.reset();
    QFile::remove(path);
}
