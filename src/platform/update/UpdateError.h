#pragma once

#include <QNetworkReply>
#include <QString>

#include <memory>

// An error of the update layer: a domain, a code, a sentence for the user and the error that
// caused it, which may have a cause of its own (a chain). A failed download is an updater error
// whose cause is the network error, whose cause in turn is the transfer layer's own report.
class UpdateError {
public:
    // The updater's own errors.
    static inline const QString updaterDomain = QStringLiteral("app.kestrova.UpdaterErrorDomain");
    // Network failures, with the codes below.
    static inline const QString networkDomain = QStringLiteral("URLErrorDomain");
    // The transfer layer's report under a network error (QNetworkReply's error code).
    static inline const QString transferDomain = QStringLiteral("QNetworkReply");

    // Codes of the updater's domain.
    enum UpdaterCode {
        feedUnreadable = 1000,  // the feed is not a readable release list
        feedFetchFailed = 1002, // the feed could not be fetched
        downloadFolderFailed = 2000,
        downloadFailed = 2001,       // the artefact could not be downloaded
        signatureRefused = 3001,     // unsigned, badly signed or not the announced size
        invalidConfiguration = 4000, // insecure feed address, unusable public key, not started
        handoffFailed = 4001,        // the desktop could not open or show the verified file
        insecureDownload = 4002,     // the artefact's address is not https (nor loopback http)
    };

    // Codes of the network domain.
    enum NetworkCode {
        unknown = -1,
        cancelled = -999,
        badUrl = -1000,
        timedOut = -1001,
        unsupportedUrl = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
    };

    UpdateError() = default;
    UpdateError(QString domain, int code, QString description, QString recoverySuggestion = {});

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString description() const { return m_description; }
    QString recoverySuggestion() const { return m_recoverySuggestion; }
    bool is(const QString &domain, int code) const { return m_domain == domain && m_code == code; }

    // The cause, or nullptr when there is none.
    const UpdateError *underlyingError() const { return m_underlying.get(); }
    // The same error with this cause.
    UpdateError causedBy(const UpdateError &underlying) const;

    // A finished transfer's failure as a network error (with the transfer report beneath it).
    // byTransferTimeout tells a cancellation by the transfer timeout from one asked for.
    static UpdateError fromNetworkReply(QNetworkReply::NetworkError error, const QString &errorString,
                                        bool byTransferTimeout = false);
    static int networkCode(QNetworkReply::NetworkError error, bool byTransferTimeout = false);

    // "domain code: description" of this error and each cause below it, for the log.
    QString chainText() const;

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QString m_recoverySuggestion;
    std::shared_ptr<const UpdateError> m_underlying;
};
