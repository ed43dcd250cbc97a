/*
 * Runs two downloads in turn: the page up to the end of its head, then the image that the head
 * names. fetchPreviewImage links them through a shared Fetch record whose current member holds the
 * canceller of the transfer now running. Inside download, every ending of a transfer, whether
 * success, cap, stall, ceiling, bad redirect or error, passes through one close closure that lets
 * only the first one through. Cancelling uses the same closure but leaves out the done callback.
 */
#include "platform/network/NetworkLinkMetadataProvider.h"

#include "platform/network/PageHeadMetadata.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

NetworkLinkMetadataProvider::NetworkLinkMetadataProvider(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits) {}

NetworkLinkMetadataProvider::~NetworkLinkMetadataProvider() = default;

LinkMetadataProvider::Cancel NetworkLinkMetadataProvider::fetchPreviewImage(const QUrl &page,
                                                                            StillWanted stillWanted,
                                                                            Completion completion) {
    // The page's download, then the image's: cancelling ends whichever runs.
    struct Fetch {
        bool ended = false;
        Cancel current;
    };
    auto fetch = std::make_shared<Fetch>();
    // The ended flag makes the completion run at most once. It is set before the call, so a cancel
    // made from inside the completion finds nothing left to do.
    auto end = [fetch, completion](std::optional<QByteArray> bytes) {
        if (fetch->ended)
            return;
        fetch->ended = true;
        fetch->current = nullptr;
        completion(std::move(bytes));
    };
    fetch->current =
        download(page, m_limits.pageByteLimit, m_limits.pageTimeoutMs, true,
                 [this, fetch, stillWanted, end](std::optional<QByteArray> head, const QUrl &finalUrl) {
                     if (fetch->ended)
                         return;
                     const std::optional<QUrl> image =
                         head ? PageHeadMetadata::previewImageUrl(*head, finalUrl) : std::nullopt;
                     // The order matters: stillWanted is asked only when there is an image that
                     // may be fetched, and an empty stillWanted counts as yes.
                     if (!image || !isWebAddress(*image) || (stillWanted && !stillWanted())) {
                         end(std::nullopt);
                         return;
                     }
                     // Replaces the page's canceller, so a cancel from here on ends the image
                     // transfer.
                     fetch->current = download(
                         *image, m_limits.imageByteLimit, m_limits.imageTimeoutMs, false,
                         [end](std::optional<QByteArray> bytes, const QUrl &) { end(std::move(bytes)); });
                 });
    // Holds the record weakly: the callbacks of the running download keep it alive, and once they
    // are gone the lock fails and a late cancel does nothing.
    return [weak = std::weak_ptr<Fetch>(fetch)] {
        const std::shared_ptr<Fetch> ended = weak.lock();
        if (!ended || ended->ended)
            return;
        ended->ended = true;
        const Cancel current = std::exchange(ended->current, nullptr);
        if (current)
            current();
    };
}

LinkMetadataProvider::Cancel NetworkLinkMetadataProvider::download(const QUrl &url, qint64 byteLimit,
                                                                   int timeoutMs, bool headOnly, Done done) {
    // The refusal is reported from the event loop, so the caller already holds its canceller when
    // done runs; the shared flag lets that canceller still suppress it.
    if (!isWebAddress(url)) {
        auto cancelled = std::make_shared<bool>(false);
        QTimer::singleShot(0, this, [done, cancelled] {
            if (!*cancelled)
                done(std::nullopt, QUrl());
        });
        return [cancelled] { *cancelled = true; };
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", headOnly ? QByteArray("text/html,application/xhtml+xml;q=0.9,*/*;q=0.5")
                                            : QByteArray("image/*"));
    // Dropped with the transfer: that is what closes its connection, whatever the server still
    // sends. Previews are one-off reads; nothing of them belongs on disk.
    auto *network = new QNetworkAccessManager(this);
    // Without a jar, cookies are neither stored nor sent back, even across redirects within one
    // transfer.
    network->setCookieJar(nullptr);
    QNetworkReply *reply = network->get(request);
    reply->setReadBufferSize(replyBufferSize);

    struct State {
        QByteArray buffer;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    // Both objects belong to the provider and can die with it while a canceller is still held
    // outside, so the closures use guarded pointers.
    QPointer<QNetworkReply> guard(reply);
    QPointer<QNetworkAccessManager> manager(network);
    // Ends the transfer and closes its connection; false when it had ended already.
    auto close = [state, guard, manager] {
        if (state->finished)
            return false;
        state->finished = true;
        if (guard) {
            // abort() emits finished, so the handlers are detached first; the flag set above also
            // turns any nested call into a no-op.
            guard->disconnect();
            guard->abort();
        }
        if (manager)
            manager->deleteLater(); // with its replies and connections
        state->buffer.clear();
        return true;
    };
    // The transfer is closed before done runs, so the image download that done may start begins
    // only after the page's transfer has ended. The bytes arrive by value and survive the clearing
    // of the buffer in close.
    auto finish = [close, guard, done](std::optional<QByteArray> bytes) {
        const QUrl finalUrl = guard ? guard->url() : QUrl();
        if (!close())
            return;
        // A reply that ended somewhere other than the web is never used, whatever it read.
        if (bytes && !isWebAddress(finalUrl))
            bytes.reset();
        done(std::move(bytes), finalUrl);
    };

    // A stall ends the fetch; bytes that keep arriving keep it going, up to the ceiling.
    auto *stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(timeoutMs);
    connect(stall, &QTimer::timeout, reply, [finish] { finish(std::nullopt); });
    stall->start();
    // Arriving data does not restart this timer. With the default limits, an image that sends a
    // little every 9 seconds never trips the 10 second stall but is cut off at 120 seconds.
    QTimer::singleShot(m_limits.transferCeilingMs, reply, [finish] { finish(std::nullopt); });
    connect(reply, &QNetworkReply::redirected, reply, [finish](const QUrl &target) {
        if (!isWebAddress(target))
            finish(std::nullopt);
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, finish, byteLimit, headOnly] {
        // A declared length over the cap refuses an image before its body is read. A page is
        // exempt, since its first part is enough.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!headOnly && length.isValid() && length.toLongLong() > byteLimit)
            finish(std::nullopt);
    });
    // Takes what arrived, never more than one byte past the cap, and ends the download as soon as
    // the answer is known.
    auto consume = [reply, state, finish, byteLimit, headOnly](bool atEnd) {
        // The extra byte tells a body exactly at the cap from one over it: with a page cap of
        // 524288 the buffer can reach 524289, and only then does the size test below fire.
        state->buffer += reply->read(byteLimit + 1 - state->buffer.size());
        if (headOnly) {
            if (const std::optional<qsizetype> end = PageHeadMetadata::headEnd(state->buffer))
                finish(state->buffer.left(*end));
            else if (atEnd || state->buffer.size() > byteLimit)
                finish(state->buffer.left(byteLimit));
        } else if (state->buffer.size() > byteLimit) {
            // A truncated image is of no use, so going over the cap fails here instead of keeping
            // what was read.
            finish(std::nullopt);
        } else if (atEnd) {
            finish(state->buffer);
        }
    };
    connect(reply, &QNetworkReply::readyRead, reply, [consume, stall] {
        stall->start();
        consume(false);
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, finish, consume] {
        // An error, including an HTTP status such as 404, discards whatever was read. Otherwise a
        // last read takes what is still buffered.
        if (reply->error() != QNetworkReply::NoError)
            finish(std::nullopt);
        else
            consume(true);
    });
    return [close] { close(); };
}
