/*
 * Stores sync records as files on a WebDAV server, one file per record in a collection per zone.
 * Queries and saves first check the server's address, then wait for withPassword, then go through
 * send, whose Answer errorOf turns into a database error or a success. accountStatus makes the
 * collections that queries and saves rely on, so it comes first. A query lists the zone once and
 * keeps the names in m_listing for its further pages; a save sends each record under a condition
 * built from its change tag, which is the file's ETag, so a version stored by someone else is not
 * overwritten.
 */
#include "platform/cloud/WebDavCloudDatabase.h"

#include "platform/cloud/CloudRecordFile.h"
#include "platform/cloud/CloudRecordName.h"
#include "platform/cloud/SyncPassword.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/system/WorkerPools.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace platform {

// One finished reply, detached from its QNetworkReply. The status and networkError must be judged
// together, as errorOf does: a good status line may be followed by a body that broke off. The body
// is empty when tooLarge is set.
struct WebDavCloudDatabase::Answer {
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    bool tooLarge = false;
    QByteArray body;
    QByteArray etag;
};

namespace {

Q_LOGGING_CATEGORY(lcSync, "kestrova.sync")

const QString collectionName = QStringLiteral("Kestrova");
const QByteArray davNamespace = "DAV:";

// Separates a server that could not be reached (networkUnavailable) from an exchange that began
// and broke (networkFailure).
CloudDatabaseError networkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return CloudDatabaseError(CloudDatabaseError::networkUnavailable);
    case QNetworkReply::SslHandshakeFailedError:
        return CloudDatabaseError(
            CloudDatabaseError::networkFailure,
            QStringLiteral("A secure connection to the sync server could not be made."));
    default:
        // Connection lost, timed out or cancelled.
        return CloudDatabaseError(CloudDatabaseError::networkFailure);
    }
}

// The error of an answer that is not a success; absent for a success (2xx).
std::optional<CloudDatabaseError> errorOf(int status, QNetworkReply::NetworkError network, bool tooLarge) {
    // Tested first, because send aborts an oversized reply and the abort leaves a network error
    // that would otherwise be reported as a lost connection.
    if (tooLarge)
        return CloudDatabaseError(CloudDatabaseError::limitExceeded,
                                  QStringLiteral("The sync server's answer is larger than allowed."));
    // A connection that failed after the status line arrived (body cut short, timed out) is a
    // network failure whatever the status said.
    const bool transportFailed =
        network != QNetworkReply::NoError && network < QNetworkReply::ContentAccessDenied;
    // Qt numbers its transport and proxy errors below ContentAccessDenied and those derived from
    // an HTTP status from there on. So status 200 with RemoteHostClosedError is a network failure,
    // while 404 with ContentNotFoundError goes on to the switch. Status 0 without an error becomes
    // UnknownNetworkError.
    if (status == 0 || transportFailed)
        return networkError(network == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : network);
    if (status >= 200 && status < 300)
        return std::nullopt;
    switch (status) {
    case 401:
        return CloudDatabaseError(CloudDatabaseError::notAuthenticated);
    case 403:
        return CloudDatabaseError(CloudDatabaseError::permissionFailure);
    case 404:
    case 409: // a PUT into a collection that does not exist
        return CloudDatabaseError(CloudDatabaseError::zoneNotFound);
    // The condition sent with a PUT did not hold: the stored file is not the version the change
    // tag names, or a file exists where none was expected.
    case 412:
        return CloudDatabaseError(CloudDatabaseError::serverRecordChanged);
    case 413:
        return CloudDatabaseError(CloudDatabaseError::limitExceeded);
    case 423:
        return CloudDatabaseError(CloudDatabaseError::zoneBusy);
    case 429:
        return CloudDatabaseError(CloudDatabaseError::requestRateLimited);
    case 507:
        return CloudDatabaseError(CloudDatabaseError::quotaExceeded);
    // 507 was matched above, so it does not count as serviceUnavailable. A redirect, which is not
    // followed, ends up here too: 301 is reported as a refused request with its number.
    default:
        if (status >= 500)
            return CloudDatabaseError(CloudDatabaseError::serviceUnavailable);
        return CloudDatabaseError(
            CloudDatabaseError::serverRejectedRequest,
            QStringLiteral("The sync server refused the request (HTTP %1).").arg(status));
    }
}

CloudDatabaseError unreadableAnswer() {
    return CloudDatabaseError(CloudDatabaseError::serverRejectedRequest,
                              QStringLiteral("The sync server's answer could not be read."));
}

bool isLoopback(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The names and ETags of the files of one collection, from a PROPFIND multistatus answer. Absent
// when the answer is not well-formed WebDAV XML.
std::optional<QStringList> parseListing(const QByteArray &xml, const QString &collectionPath) {
    // Reads the answer as a stream. The href, isCollection and okStatus variables describe the
    // response element being read; they are reset at its start and judged at its end, since its
    // children may come in various orders.
    QXmlStreamReader reader(xml);
    QStringList names;
    bool sawRoot = false;
    QString href;
    bool isCollection = false;
    bool okStatus = false;
    QString element;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return std::nullopt; // no entities: nothing the server sends may expand
        if (token == QXmlStreamReader::StartElement) {
            // Elements are compared by namespace, not prefix, so "D:response", "d:response" and an
            // unprefixed one are the same.
            const bool dav = reader.namespaceUri() == QLatin1String(davNamespace);
            const QStringView name = reader.name();
            // The first element must be multistatus, which turns away a well-formed page of
            // another kind, such as an XHTML login page.
            if (!sawRoot) {
                if (!dav || name != u"multistatus")
                    return std::nullopt;
                sawRoot = true;
                continue;
            }
            // Only the foreign element itself is passed over; the loop still visits its children.
            if (!dav)
                continue;
            if (name == u"response") {
                href.clear();
                isCollection = false;
                okStatus = false;
            } else if (name == u"href") {
                // Reads up to the closing tag. A child element in here sets a reader error, which
                // ends the loop and makes the whole listing unreadable.
                href = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed();
            } else if (name == u"collection") {
                isCollection = true;
            } else if (name == u"status") {
                const QString status = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                // A response may hold several status lines, say "HTTP/1.1 200 OK" for the
                // properties found and a 404 for those missing. One 200 is enough.
                okStatus = okStatus || status.contains(QLatin1String(" 200 "));
            }
        } else if (token == QXmlStreamReader::EndElement &&
                   reader.namespaceUri() == QLatin1String(davNamespace) && reader.name() == u"response") {
            // The listed collection describes itself in the answer as well; isCollection drops it
            // along with any subfolders.
            if (href.isEmpty() || isCollection || !okStatus)
                continue;
            // An href may be a full address or a bare path, and may be percent-encoded. The
            // decoded path makes these forms equal and comparable with collectionPath, which is
            // passed in decoded.
            const QString path = QUrl(href).path(QUrl::FullyDecoded);
            if (!path.startsWith(collectionPath))
                continue;
            const QString file = path.mid(collectionPath.size());
            if (!file.endsWith(CloudRecordFile::suffix))
                continue;
            const QString recordName = file.chopped(CloudRecordFile::suffix.size());
            // The server chose these names and readPage builds addresses from them, so they pass
            // the same check as a caller's names.
            if (isSafeCloudRecordName(recordName))
                names.append(recordName);
        }
    }
    // A cut-off document ends in a reader error. The names gathered until then are dropped,
    // because a partial list would look like records that were removed.
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    // readPage searches this list by halves, so it must be sorted; sorting also brings duplicates
    // together, which unique needs.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Builds the header that makes a PUT conditional. The tag goes back exactly as the server sent it,
// quotes included.
QByteArray conditionFor(const QString &changeTag, QByteArray *headerName) {
    // No tag means the record is taken to be new: "If-None-Match: *" lets the PUT through only
    // while no file of that name exists.
    if (changeTag.isEmpty()) {
        *headerName = "If-None-Match";
        return "*";
    }
    // If-Match compares strongly, so a weak tag would not match even an unchanged file. WebDAV's
    // own If header takes it instead: W/"5" is sent as ([W/"5"]).
    if (changeTag.startsWith(QLatin1String("W/"))) {
        *headerName = "If";
        return "([" + changeTag.toLatin1() + "])";
    }
    *headerName = "If-Match";
    return changeTag.toLatin1();
}

} // namespace

WebDavCloudDatabase::WebDavCloudDatabase(const QUrl &server, const QString &user, PasswordLookup lookup,
                                         QObject *parent)
    : WebDavCloudDatabase(server.toString(), user, std::move(lookup), parent) {}

// m_address keeps the text as written, which the password lookup needs to match a keyring item;
// m_server is the parsed form that requests are built from. An empty lookup function is replaced
// by SyncPassword::lookup.
WebDavCloudDatabase::WebDavCloudDatabase(const QString &address, const QString &user, PasswordLookup lookup,
                                         QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_server(address)
    , m_user(user)
    , m_lookup(lookup ? std::move(lookup) : PasswordLookup(&SyncPassword::lookup)) {
    // Resolving a relative path replaces whatever follows the last slash. With "/dav" the
    // collection would land at "/Kestrova/"; with "/dav/" it becomes "/dav/Kestrova/".
    if (!m_server.path().endsWith(QLatin1Char('/')))
        m_server.setPath(m_server.path() + QLatin1Char('/'));
    // A redirect comes back as its 3xx status and is not followed, so the password and the records
    // go to no address but the configured one.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The finished handler in send deletes the replies, after it has read them.
    m_network.setAutoDeleteReplies(false);
}

WebDavCloudDatabase::~WebDavCloudDatabase() = default;

// Tests presence alone; whether the address can be used is decided by refusalOf.
bool WebDavCloudDatabase::isConfigured(const UserDefaults &settings) {
    return !settings.value(SettingsKeys::syncServerURL).isEmpty() &&
           !settings.value(SettingsKeys::syncServerUser).isEmpty();
}

std::optional<CloudDatabaseError> WebDavCloudDatabase::refusalOf(const QUrl &server) {
    // User information in the address is refused because the user and password are supplied
    // separately. A query or fragment has no place in a base to which record paths are appended.
    const bool wellFormed = server.isValid() && !server.host().isEmpty() && server.userInfo().isEmpty() &&
                            !server.hasQuery() && !server.hasFragment();
    if (wellFormed && server.scheme() == QLatin1String("https"))
        return std::nullopt;
    if (wellFormed && server.scheme() == QLatin1String("http")) {
        if (isLoopback(server.host()))
            return std::nullopt;
        // The password would cross the network readable by anyone on the way.
        return CloudDatabaseError(
            CloudDatabaseError::invalidArguments,
            QStringLiteral("The sync server's address uses plain http, which is allowed "
                           "only for a server on this computer. Use its https address."));
    }
    return CloudDatabaseError(CloudDatabaseError::invalidArguments,
                              QStringLiteral("The sync server's address cannot be used. Give an https "
                                             "address, or an http address of a server on this computer, "
                                             "without a user name, password, query or fragment."));
}

// Makes an address fit to show: one with nothing to hide comes back exactly as typed, otherwise
// user information, query and fragment are left out.
QString WebDavCloudDatabase::shownAddress(const QString &address) {
    const QUrl url(address);
    if (url.isValid()) {
        if (url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment())
            return address;
        return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    }
    // Not an address at all: everything up to its last '@' may be user information, and a '?' or
    // '#' may start a secret.
    QString shown = address;
    // For the text "1:b@c@d?k" there is no scheme, so authority is 0 and the last '@' is at 5. Six
    // characters go, leaving "d?k", and the loop below cuts that to "d". Taking the last '@'
    // covers a password that contains one.
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    const qsizetype authority = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'));
    if (at >= authority)
        shown.remove(authority, at + 1 - authority);
    // The cut must come after the removal above. For "1:b?c@d", cutting first would drop the '@'
    // and leave "1:b", part of the user information, in view.
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype cut = shown.indexOf(mark); cut >= 0)
            shown.truncate(cut);
    }
    return shown;
}

// Derives a stable name from server and user without asking the server, so two devices with the
// same account settings get the same one.
QString WebDavCloudDatabase::userRecordNameFor(const QUrl &server, const QString &user) {
    // A final slash, dot segments and the case of the host make no difference to the name. Scheme,
    // port and path do.
    QUrl normal = server.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    normal.setHost(normal.host().toLower());
    // The line break keeps the two parts apart: without it, different pairs could join into the
    // same text. The encoded address cannot contain one itself.
    const QByteArray key = normal.toString(QUrl::FullyEncoded).toUtf8() + '\n' + user.toUtf8();
    // The first 32 hex digits are 128 bits of the hash; with the underscore the name has 33
    // characters.
    return QLatin1Char('_') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

// The path must not start with a slash, or resolving would put it at the host's root and lose the
// server's own path.
QUrl WebDavCloudDatabase::url(const QString &relativePath) const {
    // Every component was checked to be a safe name: nothing here needs encoding or can climb.
    return m_server.resolved(QUrl(relativePath));
}

// Runs the work from the event loop, so a caller's callback is not entered before the call that
// took it has returned. If this object is destroyed first, the work is dropped and the callback
// does not run.
void WebDavCloudDatabase::later(std::function<void()> work) {
    QTimer::singleShot(0, this, std::move(work));
}

// Meaningful only after withPassword has reported false, since that is where m_passwordMissing is
// filled.
CloudDatabaseError WebDavCloudDatabase::missingPassword() const {
    return CloudDatabaseError(CloudDatabaseError::notAuthenticated, m_passwordMissing);
}

void WebDavCloudDatabase::withPassword(std::function<void(bool)> next) {
    // A password is kept only while it is found and accepted: one the user adds or mends in the
    // keyring counts from the next request on, without a restart.
    if (m_password)
        return later([next] { next(true); });
    // The first caller starts the lookup; those that arrive while it runs just join the list and
    // share its result, so the user is not asked to unlock the keyring several times.
    m_waitingForPassword.append(std::move(next));
    if (m_waitingForPassword.size() > 1)
        return;
    // The keyring may take a while to answer (or ask the user to unlock it): off this thread.
    WorkerPools::sync().run(
        this, [lookup = m_lookup, server = m_address, user = m_user] { return lookup(server, user); },
        [this](const SyncPassword::Found &lookup) {
            const std::optional<QString> &password = lookup.password;
            // A lookup function given to the constructor may answer with an empty password, which
            // counts as none.
            const bool found = password && !password->isEmpty();
            if (found) {
                m_password = password;
                // Basic authentication: user "me" with password "pw" gives "me:pw", sent as "Basic
                // bWU6cHc=".
                m_authorization = "Basic " + (m_user.toUtf8() + ':' + password->toUtf8()).toBase64();
                m_passwordMissing.clear();
            } else {
                QString missing =
                    QStringLiteral("Couldn't sync because no password was found for the sync account.");
                if (!lookup.whyNone.isEmpty())
                    missing += QLatin1Char(' ') + lookup.whyNone;
                // Logged once for each reason: every pass looks again until one is found.
                if (missing != m_passwordMissing)
                    qCWarning(lcSync).noquote() << missing;
                m_passwordMissing = missing;
            }
            // The list is emptied before the callbacks run, because one of them may call
            // withPassword again. After a failed lookup that adds to the list, which would
            // otherwise change during the loop, and no new lookup would start.
            const auto waiting = std::exchange(m_waitingForPassword, {});
            for (const auto &callback : waiting)
                callback(found);
        });
}

// Sends one request and hands its Answer to done once, whether it succeeded or not. It expects
// m_authorization to be set, so call it from a withPassword callback that reported true.
void WebDavCloudDatabase::send(const QByteArray &verb, const QUrl &target,
                               const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                               qint64 answerLimit, std::function<void(Answer)> done) {
    QNetworkRequest request(target);
    request.setTransferTimeout(m_timeoutMs);
    // The cache is neither read nor filled: an old listing or ETag would make the conditions of
    // later saves wrong.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Kept with the request, to tell at its end whether the credentials have been replaced in the
    // meantime.
    const QByteArray authorization = m_authorization;
    request.setRawHeader("Authorization", authorization);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, verb, body);
    reply->setParent(this);
    auto answer = std::make_shared<Answer>();
    auto finished = std::make_shared<bool>(false);
    // The flag is set before the abort, because abort can emit finished before it returns and that
    // handler reads the flag. A size equal to the limit is still accepted.
    auto tooLarge = [reply, answer, answerLimit](qint64 size) {
        if (size <= answerLimit)
            return false;
        answer->tooLarge = true;
        reply->abort();
        return true;
    };
    // A body announced as too large is refused before any of it is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        // A chunked answer announces no length; the running count in readyRead catches that one.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, answer, tooLarge] {
        // Counts what is already stored plus what is waiting, before copying it, so the stored
        // body does not grow past the limit.
        if (answer->tooLarge || tooLarge(answer->body.size() + reply->bytesAvailable()))
            return;
        answer->body.append(reply->readAll());
    });
    // Refused credentials are looked up again at the next request (unless newer ones came since).
    auto answered = [this, authorization, done](Answer answer) {
        // When two requests sent with the same password both get 401, the first clears it and the
        // second no longer matches, so a password found in between survives. The refused request
        // is not repeated; its caller gets the error.
        if (answer.status == 401 && authorization == m_authorization) {
            m_password.reset();
            m_authorization.clear();
        }
        done(std::move(answer));
    };
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer, finished, tooLarge, answered] {
        // The size check below may abort the reply and so emit finished again from within this
        // handler; the second round must not call done.
        if (std::exchange(*finished, true))
            return;
        // Takes the last bytes that readyRead did not deliver. An aborted reply is closed and
        // can't be read.
        if (reply->isOpen() && !answer->tooLarge && !tooLarge(answer->body.size() + reply->bytesAvailable()))
            answer->body.append(reply->readAll());
        // Without an HTTP answer the attribute is missing and converts to 0.
        answer->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer->networkError = reply->error();
        answer->etag = reply->rawHeader("ETag");
        if (answer->tooLarge)
            answer->body.clear();
        reply->deleteLater();
        // Apart from a conflict or a size limit, an error puts the collections in doubt, and the
        // next accountStatus makes them again. This runs before the caller's handler: the 405 of
        // an existing collection clears the flag here, and makeCollections sets it once its list
        // is done.
        if (const auto error = errorOf(answer->status, answer->networkError, answer->tooLarge);
            error && error->code != CloudDatabaseError::serverRecordChanged &&
            error->code != CloudDatabaseError::limitExceeded)
            m_collectionsMade = false;
        answered(std::move(*answer));
    });
}

void WebDavCloudDatabase::accountStatus(CloudCallback<CloudAccountStatus> done) {
    // Having no user is an ordinary state of the account, not an error.
    if (m_user.isEmpty())
        return later([done] { done(CloudAccountStatus::noAccount); });
    if (const std::optional<CloudDatabaseError> refusal = refusalOf(m_server))
        return later([done, refusal] { done(*refusal); });
    withPassword([this, done](bool found) {
        if (!found)
            return done(missingPassword());
        // The collections are made here, before any query or save needs them; once made they are
        // taken to stand until an answer says otherwise (the pass asks before every save).
        if (m_collectionsMade)
            return done(CloudAccountStatus::available);
        // The parent comes first, since a server refuses to make a collection inside one that does
        // not exist.
        makeCollections(
            {collectionName + QLatin1Char('/'),
             collectionName + QLatin1Char('/') + CloudRecord::defaultZoneName() + QLatin1Char('/')},
            done);
    });
}

// Makes the collections one after another: each answer calls this again with the rest of the list.
// The first real error ends the chain, and m_collectionsMade is then not set.
void WebDavCloudDatabase::makeCollections(QStringList paths, CloudCallback<CloudAccountStatus> done) {
    if (paths.isEmpty()) {
        m_collectionsMade = true;
        return done(CloudAccountStatus::available);
    }
    const QString path = paths.takeFirst();
    send("MKCOL", url(path), {}, {}, 64 * 1024, [this, paths, done](Answer answer) {
        // 405: it exists already.
        if (answer.status != 405) {
            if (auto error = errorOf(answer.status, answer.networkError, answer.tooLarge))
                return done(*error);
        }
        makeCollections(paths, done);
    });
}

void WebDavCloudDatabase::userRecordName(CloudCallback<QString> done) {
    const QString name = userRecordNameFor(m_server, m_user);
    later([done, name] { done(name); });
}

void WebDavCloudDatabase::queryRecords(const CloudQuery &query, CloudCallback<CloudQueryPage> done) {
    // A limit below 1 must not get further: with 0, readPage would take an empty page from a list
    // that has names and ask for the last name of that page.
    if (!isSafeCloudRecordName(query.zoneName) || query.recordType.isEmpty() || query.resultsLimit < 1)
        return later([done] { done(CloudDatabaseError(CloudDatabaseError::invalidArguments)); });
    if (const std::optional<CloudDatabaseError> refusal = refusalOf(m_server))
        return later([done, refusal] { done(*refusal); });
    withPassword([this, query, done](bool found) {
        if (!found)
            return done(missingPassword());
        // A query without a cursor lists the zone afresh. One with a cursor uses the kept names if
        // they are of its zone; otherwise it lists again, which still works because a cursor is a
        // name and not a position.
        if (query.cursor && m_listing && m_listing->zone == query.zoneName)
            return readPage(query, done);
        const QUrl zone = url(collectionName + QLatin1Char('/') + query.zoneName + QLatin1Char('/'));
        const QByteArray body =
            R"(<?xml version="1.0" encoding="utf-8"?>)"
            R"(<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>)";
        // Depth 1 asks for the collection and its direct members, without going into subfolders.
        send("PROPFIND", zone, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, body,
             maximumListingSize, [this, query, zone, done](Answer answer) {
                 if (auto error = errorOf(answer.status, answer.networkError, answer.tooLarge))
                     return done(*error);
                 // A server that does not speak WebDAV may answer 200 with some page: a success
                 // for errorOf, but not a listing.
                 if (answer.status != 207)
                     return done(unreadableAnswer());
                 std::optional<QStringList> names = parseListing(answer.body, zone.path(QUrl::FullyDecoded));
                 if (!names)
                     return done(unreadableAnswer());
                 // Replaced only after a complete parse, so a failed query leaves the earlier
                 // listing in place.
                 m_listing = Listing{query.zoneName, std::move(*names)};
                 readPage(query, done);
             });
    });
}

// Needs m_listing to be set for the query's zone; queryRecords sees to that on both of its paths.
void WebDavCloudDatabase::readPage(const CloudQuery &query, CloudCallback<CloudQueryPage> done) {
    const QStringList &names = m_listing->names;
    // Starts at the first name after the cursor, whether or not the cursor is still listed: with
    // a, b, d, both "b" and "c" lead to d.
    const auto begin =
        query.cursor ? std::upper_bound(names.cbegin(), names.cend(), *query.cursor) : names.cbegin();
    // Five names with a limit of 2 give pages of 2, 2 and 1. The third reaches the end of the list
    // and so carries no cursor.
    const qsizetype count = std::min<qsizetype>(query.resultsLimit, names.cend() - begin);
    const QStringList pageNames(begin, begin + count);
    std::optional<QString> cursor;
    if (begin + count != names.cend())
        cursor = pageNames.last();
    // With no names no request is sent, and the answer has to come from here.
    if (pageNames.isEmpty())
        return later([done, cursor] { done(CloudQueryPage{{}, {}, cursor}); });

    // The page's records are read together; the results keep the listing's order.
    struct Gathering {
        // A slot left absent is a record that was removed or has another type; it is skipped when
        // the page is put together.
        QList<std::optional<CloudResult<CloudRecord>>> results;
        QStringList names;
        qsizetype pending = 0;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->names = pageNames;
    gathering->results.resize(pageNames.size());
    // Set to the full count before the first request, so the page is complete only when the last
    // answer has come, in whatever order they arrive.
    gathering->pending = pageNames.size();
    for (qsizetype i = 0; i < pageNames.size(); ++i) {
        const QString name = pageNames.at(i);
        const QUrl target = url(collectionName + QLatin1Char('/') + query.zoneName + QLatin1Char('/') + name +
                                CloudRecordFile::suffix);
        send("GET", target, {}, {}, CloudRecordFile::maximumSize,
             [query, name, i, gathering, cursor, done](Answer answer) {
                 if (answer.status == 404) {
                     // Removed since the listing: not a record any more.
                 } else if (auto error = errorOf(answer.status, answer.networkError, answer.tooLarge)) {
                     // A failure stays with its record: the page is still delivered, with the
                     // error in that place.
                     gathering->results[i] = CloudResult<CloudRecord>(*error);
                 } else {
                     CloudResult<CloudRecord> record =
                         CloudRecordFile::decode(answer.body, name, query.zoneName);
                     if (record) {
                         CloudRecord value = std::move(record).value();
                         // The tag comes from the same answer as the content, so it names exactly
                         // the version that was read.
                         value.changeTag = QString::fromLatin1(answer.etag);
                         // Records of another type are passed over, so a page can hold fewer
                         // records than the limit, or none, and still have a cursor.
                         if (value.recordType == query.recordType)
                             gathering->results[i] = CloudResult<CloudRecord>(std::move(value));
                     } else {
                         gathering->results[i] = std::move(record);
                     }
                 }
                 if (--gathering->pending > 0)
                     return;
                 CloudQueryPage page;
                 page.cursor = cursor;
                 for (qsizetype r = 0; r < gathering->results.size(); ++r) {
                     // Results and names are appended together, so the same index in both lists
                     // means the same record.
                     if (auto &result = gathering->results[r]) {
                         page.results.append(std::move(*result));
                         page.names.append(gathering->names.at(r));
                     }
                 }
                 done(std::move(page));
             });
    }
}

// The state of one save request, shared by the callbacks of its running saves: next is the first
// record not yet started, running counts those under way, and answered keeps done from being
// called twice.
struct WebDavCloudDatabase::Saving {
    QList<CloudRecord> records;
    qsizetype next = 0;
    int running = 0;
    CloudSaveResults results;
    // A failure of the request as a whole: nothing more is started, and it is the answer.
    std::optional<CloudDatabaseError> failure;
    bool answered = false;
    CloudCallback<CloudSaveResults> done;
};

void WebDavCloudDatabase::saveRecordsIfUnchanged(const QList<CloudRecord> &records,
                                                 CloudCallback<CloudSaveResults> done) {
    if (const std::optional<CloudDatabaseError> refusal = refusalOf(m_server))
        return later([done, refusal] { done(*refusal); });
    auto saving = std::make_shared<Saving>();
    saving->records = records;
    saving->done = std::move(done);
    withPassword([this, saving](bool found) {
        if (!found)
            return saving->done(missingPassword());
        saveMore(saving);
    });
}

// Starts saves until the parallel limit is reached, and runs again after each outcome to fill the
// freed place. With a limit of 2 and three records, the third starts when one of the first two
// ends.
void WebDavCloudDatabase::saveMore(const std::shared_ptr<Saving> &saving) {
    while (!saving->failure && saving->running < maximumParallelSaves &&
           saving->next < saving->records.size()) {
        CloudRecord record = saving->records.at(saving->next++);
        const QString name = record.recordName;
        // A record that cannot be sent gets its own error and takes up no running place; the
        // others go on.
        if (!isSafeCloudRecordName(record.zoneName) || !isSafeCloudRecordName(name) ||
            record.recordType.isEmpty()) {
            saving->results.insert(name, CloudDatabaseError(CloudDatabaseError::invalidArguments));
            continue;
        }
        // Set before encoding, so the stored bytes and the record handed back carry the same date.
        record.modificationDate = QDateTime::currentDateTimeUtc();
        QByteArray body = CloudRecordFile::encode(record, false);
        // The same limit applies when records are read, so a larger file could be stored but not
        // fetched again.
        if (body.size() > CloudRecordFile::maximumSize) {
            saving->results.insert(name, CloudDatabaseError(CloudDatabaseError::limitExceeded));
            continue;
        }
        ++saving->running;
        saveOne(std::move(record), std::move(body), [this, saving](SaveOutcome outcome) {
            --saving->running;
            // The first failure is kept, and the loop then starts nothing more. Records stored
            // before it stay on the server, though the request is answered with the error alone.
            if (outcome.requestFailure)
                saving->failure = saving->failure.value_or(*outcome.requestFailure);
            else
                saving->results.insert(outcome.name, std::move(*outcome.result));
            saveMore(saving);
        });
    }
    // While saves are running, the last of them brings control back here, so even a failed request
    // is answered only after they have ended. An empty list of records gets straight to this point
    // and is answered with empty results.
    if (saving->running > 0 || std::exchange(saving->answered, true))
        return;
    if (saving->failure)
        return saving->done(*saving->failure);
    saving->done(std::move(saving->results));
}

// Stores one record and reports either a result for that record or a failure of the request, not
// both.
void WebDavCloudDatabase::saveOne(CloudRecord record, QByteArray body,
                                  std::function<void(SaveOutcome)> done) {
    QByteArray conditionHeader;
    const QByteArray condition = conditionFor(record.changeTag, &conditionHeader);
    const QUrl target = url(collectionName + QLatin1Char('/') + record.zoneName + QLatin1Char('/') +
                            record.recordName + CloudRecordFile::suffix);
    send("PUT", target, {{conditionHeader, condition}, {"Content-Type", "application/json"}}, body, 64 * 1024,
         [this, record, body, target, done](Answer answer) {
             const std::optional<CloudDatabaseError> error =
                 errorOf(answer.status, answer.networkError, answer.tooLarge);
             // A conflict or an oversized record says nothing about the others. Other errors, such
             // as 401 or 507, would likely meet the next records too, so they end the request.
             if (error && (error->code == CloudDatabaseError::serverRecordChanged ||
                           error->code == CloudDatabaseError::limitExceeded))
                 return done(SaveOutcome{record.recordName, CloudResult<CloudRecord>(*error), {}});
             if (error)
                 return done(SaveOutcome{record.recordName, {}, error});
             // A strong ETag in the answer is this save's own version.
             if (!answer.etag.isEmpty() && !answer.etag.startsWith("W/")) {
                 // With this tag the caller can save the record again without reading it first.
                 CloudRecord saved = record;
                 saved.changeTag = QString::fromLatin1(answer.etag);
                 return done(SaveOutcome{record.recordName, CloudResult<CloudRecord>(std::move(saved)), {}});
             }
             // Otherwise (Apache's mod_dav_fs sends none) the file is read back: its ETag is this
             // save's only if it still holds these bytes; otherwise it changed again already and
             // the record is known stale: without a tag its next save asks for a new record, which
             // the server refuses as it should.
             send("GET", target, {}, {}, CloudRecordFile::maximumSize, [record, body, done](Answer check) {
                 CloudRecord saved = record;
                 // A failed read-back is treated like changed content: the PUT did succeed, so the
                 // save is still reported as one, just without a tag. A weak ETag is accepted
                 // here, as conditionFor can send it back.
                 saved.changeTag =
                     check.status == 200 && check.body == body ? QString::fromLatin1(check.etag) : QString();
                 done(SaveOutcome{record.recordName, CloudResult<CloudRecord>(std::move(saved)), {}});
             });
         });
}

} // namespace platform
