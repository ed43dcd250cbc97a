#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class ModelContext;
class StorageBudgetManager;
class UserDefaults;

// Removes history items older than the retention period the user chose for their content type
// ("textRetentionValue" and its five siblings; a stored value the Storage page does not offer is
// refused by the settings and keeps the items), then runs the storage budget. Pins and collections
// do not protect an item here. Runs at launch and whenever the application stops being active;
// does nothing while automatic cleanup is off. Failures go to standard output. Main thread only.
class RetentionManager {
public:
    // One run against the current time.
    static void performCleanup(UserDefaults &defaults, StorageBudgetManager &budget, ModelContext &context);
    // One run with its inputs given: the settings to read, the reference time that serves all six
    // content types, and the storage budget that runs at the end.
    static void performCleanup(UserDefaults &defaults, const QDateTime &now, StorageBudgetManager &budget,
                               ModelContext &context);
    // Deletes the live items of the content type (lower case; stored types match in any letter
    // case) whose time is strictly earlier than the reference time moved back by the given number
    // of days in the local calendar, and saves when it deleted any.
    static void removeExpiredItems(const QString &contentType, qint64 days, const QDateTime &now,
                                   ModelContext &context);
    // The period in days that a setting's value means: 0, 1, 2, 3 mean 1, 7, 30, 365 days; anything
    // else (4, and any value the settings would have refused) means keep forever (nothing).
    static std::optional<qint64> retentionDays(double storedValue);
};
