#pragma once

#include "capture/ClipboardCaptureService.h"
#include "capture/NotificationDelegate.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "model/StorageBudgetManager.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/TestImages.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A capture service over fakes: a clipboard in memory, a workspace switched by hand, a clock
// advanced by hand, notifications recorded, settings in a private file and a history in memory.
class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        toast.setNotificationDelegate(&delegate);
        delegate.configure();
        service = std::make_unique<ClipboardCaptureService>(dependencies());
    }

    // The heavy steps run at once on the calling thread unless a test chooses another executor,
    // so that a tick has decided its copy when it returns.
    ClipboardCaptureService::Dependencies dependencies(Workspace *front = nullptr) {
        ClipboardCaptureService::Dependencies d{
            &pasteboard, front ? front : &workspace, &defaults, &toast, &center, &budget};
        d.privateFolder = storeFolder();
        d.executor = [](std::function<void()> work) { work(); };
        return d;
    }
    QString storeFolder() const { return folder.path() + QStringLiteral("/History"); }

    QList<ItemPtr> items() {
        auto fetched = store.context().fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        return fetched ? *fetched : QList<ItemPtr>();
    }
    QStringList texts() {
        QStringList list;
        for (const ItemPtr &item : items())
            list << item->textContent().value_or(QStringLiteral("<none>"));
        return list;
    }
    void tick() { service->handleTick(store.context()); }
    void copy(const QString &text) {
        pasteboard.copyText(text);
        tick();
    }
    // Runs what was queued for the next turn of the event loop.
    static void runQueued() { QCoreApplication::processEvents(); }

    static QByteArray png(int width, int height, QColor colour = QColor(10, 20, 30)) {
        return encodedTestImage(width, height, colour, "png");
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.path() + QStringLiteral("/settings.json")};
    FakePasteboard pasteboard;
    FakeWorkspace workspace{RunningApplication{QStringLiteral("Terminal")}};
    FakeClock clock;
    FakeNotificationCenter center;
    ToastWindowManager toast{center, clock};
    NotificationDelegate delegate{toast, center};
    PasteboardWriter writer{pasteboard, toast, clock};
    StorageBudgetManager budget{defaults, clock};
    TestStore store;
    std::unique_ptr<ClipboardCaptureService> service;
};
