#pragma once

#include "model/Item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

class LinkMetadataProvider;
class ModelContext;
class StorageBudgetManager;

// Gives link items a picture: the image their page names for sharing, shrunk and stored in the
// item's socialPreviewImageData. At most two loads run at once, first come first served; a load
// is tried once and never retried on its own. Failures end a load silently. Main thread only.
class SocialPreviewService : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        LinkMetadataProvider *provider = nullptr;
        StorageBudgetManager *storageBudget = nullptr;
        // Fetched bytes are kept only when they decode as an image within this many megabytes.
        int imageAllocationLimitMB = 128;
    };

    static constexpr int maximumConcurrentRequests = 2;

    explicit SocialPreviewService(Dependencies dependencies, QObject *parent = nullptr);
    ~SocialPreviewService() override;

    // The application's service: previews fetched from the web, saved under the storage budget.
    static std::unique_ptr<SocialPreviewService> makeNetworked(StorageBudgetManager &storageBudget);

    // Queues a link item that has no preview yet, is not deleted and whose text is an http or https
    // address; anything else, and an item already waiting or loading, is ignored.
    void enqueue(const ItemPtr &item, ModelContext &context);

    int activeRequestCount() const { return m_activeRequestCount; }
    qsizetype pendingCount() const { return m_pendingItems.size(); }
    bool isQueued(const QUuid &id) const { return m_queuedItemIDs.contains(id); }

    // Whether bytes from the network are a raster image that decodes within the allocation limit.
    static bool isAcceptableImage(const QByteArray &bytes, int allocationLimitMB);

Q_SIGNALS:
    // A load ended, with or without a preview (for observers such as tests and benchmarks).
    void loadFinished(const QUuid &itemId, bool stored);

private:
    struct Pending {
        ItemPtr item;
        QPointer<ModelContext> context;
    };

    void pump();
    void loadPreview(const Pending &pending, std::function<void(bool stored)> done);
    bool storePreview(const ItemPtr &item, ModelContext &context, const QByteArray &bytes);
    // Deleted in the context (saved or not), carrying a deletion date, or no longer in the store.
    static bool isGone(const ItemPtr &item, ModelContext &context);

    Dependencies m_dependencies;
    int m_activeRequestCount = 0;
    QSet<QUuid> m_queuedItemIDs;
    QList<Pending> m_pendingItems;
};
