#include "model/StorageBudgetManager.h"

#include "model/AutomaticCleanup.h"
#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"

#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto cleanupDelay = 1000ms;
// Candidates for deletion are read oldest first in growing pages: a run that only has to make room
// for the newest copy reads a handful of rows, a large cut still reads few pages.
constexpr int firstPageSize = 64;
constexpr int largestPageSize = 4096;

} // namespace

StorageBudgetManager::StorageBudgetManager(UserDefaults &defaults, MonotonicClock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock) {}

StorageBudgetManager::~StorageBudgetManager() {
    if (m_pendingRun)
        m_pendingRun->cancel();
}

qint64 StorageBudgetManager::budgetBytes(double megabytes) {
    if (!(megabytes > 0))
        return 0;
    const double bytes = std::trunc(megabytes * 1024.0 * 1024.0);
    // 2^63 is the first value a signed 64-bit integer cannot hold; converting it or anything beyond
    // (or infinity, or NaN) would be undefined, so such a limit means none.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0)
        return 0;
    return qint64(bytes);
}

qint64 StorageBudgetManager::budgetBytes() const {
    return budgetBytes(m_defaults.value(SettingsKeys::storageBudgetMB));
}

void StorageBudgetManager::performCleanup(ModelContext &context) {
    if (!automaticCleanupEnabled())
        return;
    const qint64 budget = budgetBytes();
    if (budget <= 0)
        return;

    // Everything is read before anything changes, so a failed read leaves the context as it was.
    const Predicate live = Predicate::isNull(Item::DeletedAt);
    const auto storedTotal = context.fetchSum(FetchDescriptor<Item>(live), Item::StoredDataByteCount);
    if (!storedTotal) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(storedTotal.error(), "fetch");
        return;
    }
    // In time order, so that the store walks the time index (which holds the count) rather than
    // every row's texts; the order of the recount itself does not matter.
    FetchDescriptor<Item> uncountedRequest(live && Predicate::equal(Item::StoredDataByteCount, qint64(0)),
                                           {{Item::Timestamp, true}});
    uncountedRequest.propertiesToFetch =
        QVector<int>{Item::TextContent, Item::Note, Item::ExtractedText, Item::StoredDataByteCount};
    const auto uncounted = context.fetch(uncountedRequest);
    if (!uncounted) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(uncounted.error(), "fetch");
        return;
    }

    // Items not counted yet add nothing to the stored total; count them now. Every recount marks a
    // change, also one that finds 0 bytes again.
    qint64 total = *storedTotal;
    for (const ItemPtr &item : *uncounted) {
        item->refreshStoredDataByteCount();
        total += item->storedDataByteCount();
    }
    const bool recounted = !uncounted->isEmpty();

    // Over the limit: the oldest unpinned live items go first, until the total fits. Items with
    // equal times go in the order the store keeps them.
    QList<ItemPtr> doomed;
    if (total > budget) {
        FetchDescriptor<Item> oldest(live && Predicate::equal(Item::IsPinned, false),
                                     {{Item::Timestamp, true}});
        oldest.propertiesToFetch = QVector<int>{Item::Id, Item::Timestamp, Item::StoredDataByteCount,
                                                Item::IsPinned, Item::DeletedAt};
        int pageSize = firstPageSize;
        bool exhausted = false;
        while (total > budget && !exhausted) {
            oldest.fetchOffset = int(doomed.size());
            oldest.fetchLimit = pageSize;
            const auto page = context.fetch(oldest);
            if (!page) {
                for (const ItemPtr &item : *uncounted)
                    item->setStoredDataByteCount(0);
                KESTROVA_LOG_PERSISTENCE_FAILURE(page.error(), "fetch");
                return;
            }
            for (const ItemPtr &item : *page) {
                doomed.append(item);
                total -= item->storedDataByteCount();
                if (total <= budget)
                    break;
            }
            // When every unpinned item goes and the pinned ones alone exceed the limit, the total
            // stays above it; nothing more can be done.
            exhausted = page->size() < pageSize;
            pageSize = std::min(pageSize * 2, largestPageSize);
        }
    }

    if (doomed.isEmpty() && !recounted)
        return;
    for (const ItemPtr &item : std::as_const(doomed))
        context.remove(item);
    if (const auto error = context.save()) {
        // Not rolled back: the deletions and counts stay pending for the next successful save.
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return;
    }
}

void StorageBudgetManager::scheduleCleanup(ModelContext &context) {
    if (m_cleanupScheduled)
        return;
    m_cleanupScheduled = true;
    QPointer<StorageBudgetManager> self(this);
    QPointer<ModelContext> target(&context);
    m_pendingRun = m_clock.callAfter(cleanupDelay, [self, target] {
        if (!self)
            return;
        if (target)
            self->performCleanup(*target);
        self->m_cleanupScheduled = false;
    });
}
