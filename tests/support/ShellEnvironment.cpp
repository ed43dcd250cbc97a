/*
 * Builds the surroundings of the application's windows and hands them out in makeWindows(). The
 * windows refer to the members here, so the environment has to outlive them. addText() puts items
 * into the same store the windows show.
 */
#include "support/ShellEnvironment.h"

#include <QLabel>

#include <gtest/gtest.h>

// Members are built in declaration order: the settings need the folder, the progress needs the
// settings, and the services need settings, store and clock.
ShellEnvironment::ShellEnvironment(PermissionSetupProgress::Step step, TestStore::Kind storeKind)
    : defaults(folder.filePath(QStringLiteral("settings.json")))
    , progress(defaults)
    , store(storeKind)
    , deletionUndo(clock)
    , services(defaults, store.context(), clock) {
    // Any other step leaves the progress as it was constructed.
    if (step == PermissionSetupProgress::Step::completed)
        progress.complete();
    else if (step == PermissionSetupProgress::Step::notifications)
        progress.advance();
}

std::unique_ptr<ShellWindows> ShellEnvironment::makeWindows(Workspace &workspace,
                                                            ShellWindows::PermissionOverlayFactory overlay) {
    if (!overlay) {
        overlay = [](PermissionSetupProgress &, QWidget *parent) -> QWidget * {
            // The label belongs to the parent it is given, and its object name lets a test find
            // it.
            auto *screen = new QLabel(QStringLiteral("Setup"), parent);
            screen->setObjectName(QStringLiteral("permissionSetupScreen"));
            screen->setAutoFillBackground(true);
            return screen;
        };
    }
    auto windows = std::make_unique<ShellWindows>(workspace, defaults, progress, &store.context(),
                                                  deletionUndo, std::move(overlay), notifications);
    // The dashboard gets the same deletion buffer as the windows, so both act on one set of
    // pending deletions.
    windows->setDashboardServices(services.dashboard(&deletionUndo));
    return windows;
}

ItemPtr ShellEnvironment::addText(const QString &text, qint64 seconds, const QString &contentType) {
    ItemPtr item = makeTextItem(text, testTime(seconds), contentType);
    store.context().insert(item);
    // save() answers something that is true on failure. The expectation marks the test as failed
    // but goes on, so the item is returned either way.
    EXPECT_FALSE(store.context().save());
    return item;
}
