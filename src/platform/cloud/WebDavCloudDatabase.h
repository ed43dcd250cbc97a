#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/SyncPassword.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class UserDefaults;

namespace platform {

// A record database on a WebDAV server (Nextcloud, ownCloud, Apache httpd's mod_dav, or any server
// that honours ETags): each record is a file <zone>/<name>.json under the collection "Kestrova/"
// at the server address. The server decides whether a record is unchanged: a save is a conditional
// PUT (`If-None-Match: *` for a new record; `If-Match` with a strong ETag; the WebDAV `If` header
// with a weak one, which `If-Match` never matches), and its 412 becomes serverRecordChanged. The
// records of one save request are sent several at a time.
//
// Only https is spoken, or plain http to this computer (a loopback address). Every answer is size
// capped; XML is parsed strictly. Neither the password nor record contents are ever logged.
class WebDavCloudDatabase : public QObject, public CloudDatabase {
    Q_OBJECT
public:
    using PasswordLookup = std::function<SyncPassword::Found(const QString &server, const QString &user)>;

    static constexpr int defaultTimeoutMs = 30'000;
    // The records of one save request are sent this many at a time (the connections Qt opens to
    // one server), each PUT conditional on its own.
    static constexpr int maximumParallelSaves = 6;
    // The largest listing of a zone read: room for well over 100,000 records.
    static constexpr qint64 maximumListingSize = 96 * 1024 * 1024;

    // address: the server address as the user wrote it, which the password is looked up by. The
    // lookup runs off the main thread at the first request, and again at the next after it found
    // nothing or the server refused what it found; absent: SyncPassword::lookup. A lookup that
    // finds nothing fails the request as notAuthenticated with why, which is also logged.
    WebDavCloudDatabase(const QString &address, const QString &user, PasswordLookup lookup = {},
                        QObject *parent = nullptr);
    WebDavCloudDatabase(const QUrl &server, const QString &user, PasswordLookup lookup = {},
                        QObject *parent = nullptr);
    ~WebDavCloudDatabase() override;

    // Whether the settings "syncServerURL" and "syncServerUser" name a WebDAV account.
    static bool isConfigured(const UserDefaults &settings);
    // Why sync refuses the address (a full sentence for the status); absent when it is allowed:
    // https, or http to a loopback address, with no user name or password in the address.
    static std::optional<CloudDatabaseError> refusalOf(const QUrl &server);
    // The address as shown to the user or written to a log: as written, but without user name,
    // password, query or fragment, which may carry a secret.
    static QString shownAddress(const QString &address);
    // A name made from the server address and the user, the same on every computer.
    static QString userRecordNameFor(const QUrl &server, const QString &user);

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    void accountStatus(CloudCallback<CloudAccountStatus> done) override;
    void userRecordName(CloudCallback<QString> done) override;
    void queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) override;
    void saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                CloudCallback<CloudSaveResults> done) override;

private:
    struct Answer;
    struct Listing {
        QString zone;
        QStringList names;
    };

    void withPassword(std::function<void(bool)> next);
    CloudDatabaseError missingPassword() const;
    void send(const QByteArray &verb, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
              const QByteArray &body, qint64 answerLimit, std::function<void(Answer)> done);
    void makeCollections(QStringList paths, CloudCallback<CloudAccountStatus> done);
    void readPage(const CloudQuery &query, CloudCallback<CloudQueryPage> done);
    struct Saving;
    struct SaveOutcome {
        QString name;
        std::optional<CloudResult<CloudRecord>> result;   // the record's own outcome
        std::optional<CloudDatabaseError> requestFailure; // or a failure that ends the request
    };
    void saveMore(const std::shared_ptr<Saving> &saving);
    void saveOne(CloudRecord record, QByteArray body, std::function<void(SaveOutcome)> done);
    void later(std::function<void()> work);
    QUrl url(const QString &relativePath) const;

    QString m_address; // as written
    QUrl m_server;     // the collection: its path ends in '/'
    QString m_user;
    PasswordLookup m_lookup;
    // The password found and not refused since; absent: looked up at the next request.
    std::optional<QString> m_password;
    QByteArray m_authorization; // the Basic credentials, while the password is known
    // Why the last lookup found no password, for the status; empty once one is found.
    QString m_passwordMissing;
    QList<std::function<void(bool)>> m_waitingForPassword;
    QNetworkAccessManager m_network;
    int m_timeoutMs = defaultTimeoutMs;
    std::optional<Listing> m_listing;
    // The collections were made (or found) and no answer since suggested they are gone or out of
    // reach: the account check need not ask the server again.
    bool m_collectionsMade = false;
};

} // namespace platform
