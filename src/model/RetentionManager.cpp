#include "model/RetentionManager.h"

#include "model/AutomaticCleanup.h"
#include "model/Item.h"
#include "model/StorageBudgetManager.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"

#include <cstdio>

namespace {

void reportFailure(const QString &contentType, const StoreError &error) {
    const QByteArray line = QStringLiteral("Failed to perform retention cleanup for %1: %2\n")
                                .arg(contentType, error.description())
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<qint64> RetentionManager::retentionDays(double value) {
    // Exactly the choices, never a value near one: a stray -0.4 must not mean a day.
    if (value == 0)
        return 1;
    if (value == 1)
        return 7;
    if (value == 2)
        return 30;
    if (value == 3)
        return 365;
    return std::nullopt;
}

void RetentionManager::performCleanup(UserDefaults &defaults, StorageBudgetManager &budget,
                                      ModelContext &context) {
    performCleanup(defaults, QDateTime::currentDateTime(), budget, context);
}

void RetentionManager::performCleanup(UserDefaults &defaults, const QDateTime &now,
                                      StorageBudgetManager &budget, ModelContext &context) {
    if (!automaticCleanupEnabled())
        return;
    for (const StorageContentType type : StorageContentTypes::allCases()) {
        if (const auto days = retentionDays(defaults.value(StorageContentTypes::retentionKey(type))))
            removeExpiredItems(StorageContentTypes::rawValue(type), *days, now, context);
    }
    budget.performCleanup(context);
}

void RetentionManager::removeExpiredItems(const QString &contentType, qint64 days, const QDateTime &now,
                                          ModelContext &context) {
    // Calendar days in the user's time zone: across a daylight-saving change a day keeps its local
    // clock time instead of lasting 86,400 seconds.
    const QDateTime cutoff = now.toLocalTime().addDays(-days);
    if (!cutoff.isValid())
        return;

    // Only the expired items of the type are read, and only the fields that say so.
    FetchDescriptor<Item> expired(Predicate::lowercasedEqual(Item::ContentType, contentType) &&
                                  Predicate::isNull(Item::DeletedAt) &&
                                  Predicate::less(Item::Timestamp, cutoff));
    expired.propertiesToFetch = QVector<int>{Item::Id, Item::ContentType, Item::Timestamp, Item::DeletedAt};
    const auto items = context.fetch(expired);
    if (!items) {
        reportFailure(contentType, items.error());
        return;
    }
    if (items->isEmpty())
        return;
    for (const ItemPtr &item : *items)
        context.remove(item);
    // A failed save is not rolled back: the deletions stay pending for the next successful save.
    if (const auto error = context.save())
        reportFailure(contentType, *error);
}
