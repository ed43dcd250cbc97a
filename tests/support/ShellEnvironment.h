#pragma once

#include "app/ShellWindows.h"
#include "model/ClipboardDeletionUndo.h"
#include "platform/settings/UserDefaults.h"
#include "shell/PermissionSetupProgress.h"
#include "shell/ShellNotifications.h"
#include "support/FakeClock.h"
#include "support/TestServices.h"
#include "support/TestStore.h"

#include <QTemporaryDir>

#include <memory>

// What the application's two windows need, in a private folder: settings, the setup progress (at
// the step given), a store (in memory unless a file is asked for, as whole-history operations on
// connections of their own need), a deletion buffer on a fake clock, a notification hub and the
// application's services over fakes.
struct ShellEnvironment {
    explicit ShellEnvironment(PermissionSetupProgress::Step step = PermissionSetupProgress::Step::completed,
                              TestStore::Kind storeKind = TestStore::Kind::Memory);

    // The windows over the given workspace; the setup screen is a plain widget named
    // "permissionSetupScreen" unless another factory is given.
    std::unique_ptr<ShellWindows> makeWindows(Workspace &workspace,
                                              ShellWindows::PermissionOverlayFactory overlay = {});
    // Inserts and saves a text item copied the given number of seconds after a fixed time.
    ItemPtr addText(const QString &text, qint64 seconds, const QString &contentType = QStringLiteral("text"));

    QTemporaryDir folder;
    UserDefaults defaults;
    PermissionSetupProgress progress;
    TestStore store;
    FakeClock clock;
    ClipboardDeletionUndo deletionUndo;
    ShellNotifications notifications;
    // What the dashboard is made with; the windows get its services unless a test sets others.
    TestServices services;
};
