#pragma once

#include "platform/network/LinkMetadataProvider.h"

#include <QObject>

// Fetches link previews over HTTP(S): reads the page only up to the end of its head (or the page
// byte cap), picks the picture it names, then fetches that picture within the image byte cap.
// Redirects are followed only when they lead to another http or https address and never from
// https down to http. Each transfer has a network manager of its own, dropped the moment the
// transfer ends, so that a deadline or a refusal closes its connection at once (an aborted reply
// alone leaves the connection open, still receiving); and the reply buffers at most a small
// window of what the server sends.
class NetworkLinkMetadataProvider : public QObject, public LinkMetadataProvider {
    Q_OBJECT

public:
    explicit NetworkLinkMetadataProvider(Limits limits = {}, QObject *parent = nullptr);
    ~NetworkLinkMetadataProvider() override;

    Cancel fetchPreviewImage(const QUrl &page, StillWanted stillWanted, Completion completion) override;

private:
    using Done = std::function<void(std::optional<QByteArray> bytes, QUrl finalUrl)>;
    // headOnly: stop at the end of the head and keep what came before it; at the byte cap, keep
    // what was read. Otherwise a body over the cap is a failure. Answers what ends the download
    // without calling `done`.
    Cancel download(const QUrl &url, qint64 byteLimit, int timeoutMs, bool headOnly, Done done);

    // What a reply may hold unread at a time; the server waits while it is full.
    static constexpr qint64 replyBufferSize = 64 * 1024;

    Limits m_limits;
};
