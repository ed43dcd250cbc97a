#pragma once

#include "app/AppServices.h"
#include "dashboard/ContentView.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDesktopSettingsOpener.h"
#include "support/FakeKeyGrabber.h"
#include "support/FakeLoginItemService.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePastePlatform.h"
#include "support/FakePasteboard.h"
#include "support/FakeTextRecognizers.h"
#include "support/FakeWorkspace.h"

#include <memory>

class ClipboardDeletionUndo;
class ModelContext;
class MonotonicClock;
class UserDefaults;

// The application's services as the launch makes them (AppServices), over fakes: a fake clipboard,
// notification centre, workspace, key grabber, accessibility trust, desktop settings, paste
// platform, login item and text recognizers (which read nothing), the given settings, store and
// clock, the desktop entries of the test's private folders and the program's theme environment; no
// settings portal, no web, and no container, so no clearing of the whole history.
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
    FakeKeyGrabber keyGrabber;
    FakeAccessibilityTrust accessibilityTrust;
    FakeDesktopSettingsOpener desktopSettings;
    FakePastePlatform pastePlatform;
    FakeLoginItemService loginItem;
    FakeTextRecognizers textRecognizers{[](const QImage &) { return std::optional<QStringList>(); }};

private:
    std::unique_ptr<AppServices> m_app;
};
