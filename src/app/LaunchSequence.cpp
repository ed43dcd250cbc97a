#include "app/LaunchSequence.h"

#include "model/AutomaticCleanup.h"
#include "model/CategoryDefinition.h"
#include "model/FirstRunExampleCards.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <cstdio>

namespace {

void logExampleCardFailure(const StoreError &error) {
    qWarning().noquote()
        << QStringLiteral("Could not save first-use example cards: %1").arg(error.description());
}

} // namespace

void LaunchSequence::run(Steps &steps, ModelContext *context, UserDefaults &defaults, QObject *owner) {
    steps.applyStoredAppearance();
    steps.configureNotificationDelegate();
    // The launch's cleanup waits for two things: the launch having returned, and the legacy search
    // having settled (it may turn automatic cleanup off).
    struct Cleanup {
        bool launched = false;
        bool settled = false;
    };
    auto cleanup = std::make_shared<Cleanup>();
    const QPointer<QObject> guard(owner);
    auto cleanUpWhenDue = [&steps, context, guard, cleanup] {
        if (!cleanup->launched || !cleanup->settled)
            return;
        if (!guard || !context || !automaticCleanupEnabled())
            return;
        steps.purgeDeletedItems(*context);
        steps.performRetentionCleanup(*context);
    };
    if (context) {
        steps.offerLegacyHistoryRestore([&steps, guard, cleanup, cleanUpWhenDue] {
            if (!guard || cleanup->settled)
                return;
            cleanup->settled = true;
            steps.seedFirstRunExampleCards();
            cleanUpWhenDue();
        });
    } else {
        cleanup->settled = true;
    }
    steps.configureLaunchAtLogin();
    steps.createUpdateService();
    steps.createStatusItem();
    if (context)
        steps.startCapture(*context);
    steps.buildMainWindow();
    if (!steps.isPermissionSetupCompleted() || defaults.value(SettingsKeys::showMainWindowOnLaunch) ||
        !steps.isStatusItemVisible())
        steps.openAppWindow();
    steps.startGlobalShortcuts();

    // After the launch has returned: the windows, shortcuts and sync are all set up by then.
    QTimer::singleShot(0, owner, [&steps, context, cleanup, cleanUpWhenDue] {
        if (context)
            steps.purgeEarlierDeletions(*context);
        cleanup->launched = true;
        cleanUpWhenDue();
    });
    if (context)
        steps.startSync(*context);

    // On X11 every focus change away from our windows counts: the cleanup reads only what has
    // expired, so it stays cheap.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto wasActive = std::make_shared<bool>(application->applicationState() == Qt::ApplicationActive);
        QObject::connect(application, &QGuiApplication::applicationStateChanged, owner,
                         [&steps, context, wasActive, owner](Qt::ApplicationState state) {
                             const bool active = state == Qt::ApplicationActive;
                             const bool resigned = *wasActive && !active;
                             *wasActive = active;
                             if (!resigned)
                                 return;
                             QTimer::singleShot(0, owner, [&steps, context] {
                                 if (context && automaticCleanupEnabled())
                                     steps.performRetentionCleanup(*context);
                             });
                         });
    }
}

void LaunchSequence::purgeDeletedItems(ModelContext &context) {
    // Only the items that carry a date are read, not the whole history. Counted first: the count
    // is answered from an index, where the fetch of whole rows steps over every row's text to
    // reach the date (a third of a second on the main thread with 100,000 long texts).
    const FetchDescriptor<Item> carryingADate(Predicate::isNotNull(Item::DeletedAt));
    const auto count = context.fetchCount(carryingADate);
    if (count && *count == 0)
        return;
    const auto deleted = context.fetch(carryingADate);
    if (!deleted) {
        std::printf("Automatic cleanup error: %s\n", qPrintable(deleted.error().description()));
        std::fflush(stdout);
        return;
    }
    if (deleted->isEmpty())
        return;
    for (const ItemPtr &item : *deleted)
        context.remove(item);
    if (const std::optional<StoreError> error = context.save()) {
        std::printf("Automatic cleanup error: %s\n", qPrintable(error->description()));
        std::fflush(stdout);
    }
}

void LaunchSequence::seedFirstRunExampleCards(
    ModelContext *context, UserDefaults &defaults, const QDateTime &now,
    const std::function<void(const ItemPtr &link)> &enqueuePreview) {
    if (!context)
        return;
    const bool cleanupEnabled = automaticCleanupEnabled();
    const std::optional<QString> state = defaults.value(SettingsKeys::firstRunExampleCardsState);
    if (!state || *state != FirstRunExampleCards::pendingState)
        return;
    if (!cleanupEnabled) {
        // A history that may still be restored is not to be mixed with examples.
        defaults.set(SettingsKeys::firstRunExampleCardsState, FirstRunExampleCards::completeState);
        return;
    }
    const auto items = context->fetchCount(FetchDescriptor<Item>());
    if (!items) {
        logExampleCardFailure(items.error());
        return;
    }
    if (*items != 0) {
        defaults.set(SettingsKeys::firstRunExampleCardsState, FirstRunExampleCards::completeState);
        return;
    }
    const auto categories = context->fetchCount(FetchDescriptor<CategoryDefinition>());
    if (!categories) {
        logExampleCardFailure(categories.error());
        return;
    }
    if (*categories != 0) {
        defaults.set(SettingsKeys::firstRunExampleCardsState, FirstRunExampleCards::completeState);
        return;
    }

    const QList<ItemPtr> examples = makeFirstRunExampleItems(now);
    for (const ItemPtr &item : examples)
        context->insert(item);
    if (const std::optional<StoreError> error = context->save()) {
        // Nothing half-inserted stays behind; the state stays pending so the next launch tries again.
        for (const ItemPtr &item : examples)
            context->remove(item);
        logExampleCardFailure(*error);
        return;
    }
    defaults.set(SettingsKeys::firstRunExampleCardsState, FirstRunExampleCards::completeState);
    if (!enqueuePreview)
        return;
    for (const ItemPtr &item : examples) {
        if (item->contentTypeInAnyCase() == StorageContentType::link)
            enqueuePreview(item);
    }
}
