#pragma once

#include "platform/network/LinkMetadataProvider.h"

#include <QObject>

class QNetworkAccessManager;

// Fetches link previews over HTTP(S): reads the page only up to the end of its head (or the page
// byte cap), picks the picture it names, then fetches that picture within the image byte cap.
// Redirects are followed only when they lead to another http or https address and never from
// https down to http.
class NetworkLinkMetadataProvider : public QObject, public LinkMetadataProvider {
    Q_OBJECT

public:
    explicit NetworkLinkMetadataProvider(Limits limits = {}, QObject *parent = nullptr);
    ~NetworkLinkMetadataProvider() override;

    void fetchPreviewImage(const QUrl &page, StillWanted stillWanted, Completion completion) override;

private:
    using Done = std::function<void(std::optional<QByteArray> bytes, QUrl finalUrl)>;
    // headOnly: stop at the end of the head and keep what came before it; at the byte cap, keep
    // what was read. Otherwise a body over the cap is a failure.
    void download(const QUrl &url, qint64 byteLimit, int timeoutMs, bool headOnly, Done done);

    Limits m_limits;
    QNetworkAccessManager *m_network;
};
