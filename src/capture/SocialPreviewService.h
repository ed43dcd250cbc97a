#pragma once

#include "capture/ImageDecodeLimit.h"
#include "model/Item.h"
#include "platform/network/LinkMetadataProvider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

class ModelContext;
class StorageBudgetManager;

// Gives link items a picture: the image their page names for sharing, shrunk and stored in the
// item's socialPreviewImageData. At most two loads run at once, first come first served; a load
// is tried once and never retried on its own. Failures end a load silently. Main thread only.
//
// A server that sends a byte now and then keeps its load alive up to the provider's ceiling of
// minutes; such a load must not hold back the links copied after it. A load still running after
// `slowLoadAfterMs` counts as slow and no longer against the two: further loads start beside it, up
// to `maximumLoadsAtOnce` in all, and when the queue would still wait the oldest slow load is ended.
class SocialPreviewService : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        LinkMetadataProvider *provider = nullptr;
        StorageBudgetManager *storageBudget = nullptr;
        // Fetched bytes are kept only when they decode as an image within this many megabytes.
        int imageAllocationLimitMB = ImageDecodeLimit::linkPreviewMB;
        // A load still running after this long is slow: a page that answers at all has answered
        // within its own time-out by then.
        int slowLoadAfterMs = LinkMetadataProvider::Limits().pageTimeoutMs;
    };

    // Loads that are not slow, at once.
    static constexpr int maximumConcurrentRequests = 2;
    // Loads at once, slow ones included.
    static constexpr int maximumLoadsAtOnce = 4;

    explicit SocialPreviewService(Dependencies dependencies, QObject *parent = nullptr);
    ~SocialPreviewService() override;

    // The application's service: previews fetched from the web, saved under the storage budget.
    static std::unique_ptr<SocialPreviewService> makeNetworked(StorageBudgetManager &storageBudget);

    // Queues a link item that has no preview yet, is not deleted and whose text is an http or https
    // address; anything else, and an item already waiting or loading, is ignored.
    void enqueue(const ItemPtr &item, ModelContext &context);

    // Loads running now, slow ones included.
    int activeRequestCount() const { return int(m_active.size()); }
    int slowRequestCount() const;
    qsizetype pendingCount() const { return m_pendingItems.size(); }
    bool isQueued(const QUuid &id) const { return m_queuedItemIDs.contains(id); }

    // Whether bytes from the network are a raster image that decodes within the limit, which its
    // header is checked against before it is decoded.
    static bool isAcceptableImage(const QByteArray &bytes, int allocationLimitMB);

Q_SIGNALS:
    // A load ended, with or without a preview (for observers such as tests and benchmarks).
    void loadFinished(const QUuid &itemId, bool stored);

private:
    struct Pending {
        ItemPtr item;
        QPointer<ModelContext> context;
    };

    // A load under way.
    struct Active {
        quint64 serial = 0;
        QUuid id;
        bool slow = false;
        LinkMetadataProvider::Cancel cancel;
    };

    void pump();
    void start(const Pending &pending);
    // Ends the load with this serial, if it still runs, and starts what waits.
    void finish(quint64 serial, bool stored);
    // Ends the oldest slow load without a preview; false when none is slow.
    bool endOldestSlowLoad();
    LinkMetadataProvider::Cancel loadPreview(const Pending &pending, std::function<void(bool stored)> done);
    bool storePreview(const ItemPtr &item, ModelContext &context, const QByteArray &bytes);
    // Deleted in the context (saved or not), carrying a deletion date, or no longer in the store.
    static bool isGone(const ItemPtr &item, ModelContext &context);

    Dependencies m_dependencies;
    // Oldest first.
    QList<Active> m_active;
    quint64 m_nextSerial = 1;
    QSet<QUuid> m_queuedItemIDs;
    QList<Pending> m_pendingItems;
};
