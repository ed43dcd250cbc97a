/*
 * Builds error values that link to their causes through shared pointers to const. For a failed
 * transfer, fromNetworkReply maps Qt's code with networkCode, picks a sentence for the result and
 * hangs Qt's own report beneath it. Updater then puts its own error on top with causedBy, and
 * chainText walks the links from the outermost error down for the log.
 */
#include "platform/update/UpdateError.h"

UpdateError::UpdateError(QString domain, int code, QString description, QString recoverySuggestion)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_recoverySuggestion(std::move(recoverySuggestion)) {}

// Leaves this error unchanged and replaces whatever cause the copy had. The cause is copied too,
// but its own deeper links are shared, so a chain is built from the innermost error outwards.
UpdateError UpdateError::causedBy(const UpdateError &underlying) const {
    UpdateError copy = *this;
    copy.m_underlying = std::make_shared<const UpdateError>(underlying);
    return copy;
}

// Folds Qt's many codes into the few that have their own meaning here; a proxy's failure counts
// the same as the server's.
int UpdateError::networkCode(QNetworkReply::NetworkError error, bool byTransferTimeout) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return UpdateError::timedOut;
    case QNetworkReply::OperationCanceledError:
        // The transfer timeout ends a stalled transfer by cancelling it.
        return byTransferTimeout ? UpdateError::timedOut : cancelled;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return notConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError:
        return unsupportedUrl;
    case QNetworkReply::ProtocolInvalidOperationError:
        return badUrl;
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return unknown;
    default:
        // Refusals and failures of the server (HTTP errors, content errors) are not the network's.
        return badServerResponse;
    }
}

UpdateError UpdateError::fromNetworkReply(QNetworkReply::NetworkError error, const QString &errorString,
                                          bool byTransferTimeout) {
    const int code = networkCode(error, byTransferTimeout);
    QString description;
    switch (code) {
    case UpdateError::timedOut:
        description = QStringLiteral("The request timed out.");
        break;
    case cannotFindHost:
        description = QStringLiteral("A server with the specified hostname could not be found.");
        break;
    case cannotConnectToHost:
        description = QStringLiteral("Could not connect to the server.");
        break;
    case networkConnectionLost:
        description = QStringLiteral("The network connection was lost.");
        break;
    case notConnectedToInternet:
        description = QStringLiteral("The Internet connection appears to be offline.");
        break;
    case secureConnectionFailed:
        description = QStringLiteral("A secure connection to the server could not be made.");
        break;
    case cancelled:
        description = QStringLiteral("The transfer was cancelled.");
        break;
    // Covers badServerResponse, badUrl, unsupportedUrl and unknown, which share one sentence; the
    // code and the cause still tell them apart in the log.
    default:
        description = QStringLiteral("The server did not answer as expected.");
        break;
    }
    // For HostNotFoundError, which is 3 in Qt, chainText starts with "URLErrorDomain -1003:" and
    // goes on after the arrow with "QNetworkReply 3:" and Qt's own text.
    return UpdateError(networkDomain, code, description)
        .causedBy(UpdateError(transferDomain, int(error), errorString));
}

QString UpdateError::chainText() const {
    QStringList parts;
    // The description is filled in last, so percent signs in it are not read as markers.
    for (const UpdateError *e = this; e; e = e->underlyingError())
        parts << QStringLiteral("%1 %2: %3").arg(e->domain()).arg(e->code()).arg(e->description());
    return parts.join(QStringLiteral(" <- "));
}
