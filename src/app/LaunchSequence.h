#pragma once

#include "model/Item.h"

#include <QDateTime>

#include <functional>

class ModelContext;
class QObject;
class UserDefaults;

// The order in which the application comes up, and the launch's own routines: the first-run
// example cards and the purge of items that carry a deletion date. The steps themselves belong to
// the application delegate; this class only decides which run, when, and in what order.
class LaunchSequence {
public:
    class Steps {
    public:
        virtual ~Steps() = default;
        virtual void applyStoredAppearance() = 0;
        virtual void configureNotificationDelegate() = 0;
        // Looks for history an earlier installation left, off the main thread, and offers it back
        // once found; may turn automatic cleanup off. Calls `settled` once whether anything was
        // found is known (at once when there is nothing to look at), before any question is
        // answered: the example cards and the launch's cleanup wait for it, the rest of the launch
        // does not.
        virtual void offerLegacyHistoryRestore(std::function<void()> settled) = 0;
        virtual void seedFirstRunExampleCards() = 0;
        virtual void configureLaunchAtLogin() = 0;
        virtual void createUpdateService() = 0;
        virtual void createStatusItem() = 0;
        // False where the desktop has no tray to show it in: the dashboard is then the only handle.
        virtual bool isStatusItemVisible() const = 0;
        virtual void startCapture(ModelContext &context) = 0;
        virtual void buildMainWindow() = 0;
        virtual bool isPermissionSetupCompleted() = 0;
        virtual void openAppWindow() = 0;
        virtual void startGlobalShortcuts() = 0;
        virtual void startSync(ModelContext &context) = 0;
        // Deletes for good what the user deleted in an earlier run that ended while it could still
        // be undone.
        virtual void purgeEarlierDeletions(ModelContext &context) = 0;
        virtual void purgeDeletedItems(ModelContext &context) = 0;
        virtual void performRetentionCleanup(ModelContext &context) = 0;
    };

    // Runs the launch once, in order. The example cards follow the legacy search once it has
    // settled. From the event loop, after this has returned, the user's deletions of an earlier run
    // are purged whatever automatic cleanup says (they are the user's own, not a cleanup's); the
    // cleanup of the launch follows once the search has settled, and a retention cleanup after
    // every loss of activation, for as long as `owner` lives. Without a context the store-bound
    // steps are skipped and the rest still runs.
    static void run(Steps &steps, ModelContext *context, UserDefaults &defaults, QObject *owner);

    // Deletes the items carrying a deletion date, with one save; no save when there are none.
    static void purgeDeletedItems(ModelContext &context);

    // Inserts the example cards into a store that has never held anything, once.
    static void seedFirstRunExampleCards(ModelContext *context, UserDefaults &defaults, const QDateTime &now,
                                         const std::function<void(const ItemPtr &link)> &enqueuePreview);
};
