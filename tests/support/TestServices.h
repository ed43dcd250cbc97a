#pragma once

#include "app/AppServices.h"
#include "dashboard/ContentView.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <memory>

class ClipboardDeletionUndo;
class ModelContext;
class MonotonicClock;
class UserDefaults;

// The application's services as the launch makes them (AppServices), over fakes: a fake clipboard,
// notification centre and workspace, the given settings, store and clock, the desktop entries of
// the test's private folders and the program's theme environment; no settings portal, no web.
// Installed while it lives; what was installed before is put back after.
class TestServices {
public:
    TestServices(UserDefaults &settings, ModelContext &context, MonotonicClock &clock);
    ~TestServices();

    AppServices &app() const { return *m_app; }
    // What a dashboard works with, every service given; the deletion buffer is the one named or the
    // set's own. Sync notices and link previews do nothing unless the test sets them.
    ContentView::Services dashboard(ClipboardDeletionUndo *deletionUndo = nullptr) const;

    FakePasteboard pasteboard;
    FakeNotificationCenter notifications;
    FakeWorkspace workspace;
    DesktopEntryIndex applications;

private:
    std::unique_ptr<AppServices> m_app;
};
