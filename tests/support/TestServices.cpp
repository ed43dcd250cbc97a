/*
 * Builds one AppServices over the fakes that the object itself holds, then hands parts of it to a
 * dashboard. A test steers the fakes through the public members while the application code works
 * on the same objects. The settings, context and clock come from the caller, and the theme is the
 * shared one, which has to be installed before an object is made.
 */
#include "support/TestServices.h"

#include "platform/store/ModelContext.h"
#include "ui/ThemeEnvironment.h"

// The fakes are declared before m_app, so they exist when their references go into the launch
// values and are destroyed after the services that use them. Keep m_app the last member.
TestServices::TestServices(UserDefaults &settings, ModelContext &context, MonotonicClock &clock)
    : applications(DesktopEntryIndex::standardApplicationFolders())
    , m_app(std::make_unique<AppServices>(AppServices::Launch{.settings = settings,
                                                              .context = context,
                                                              .storeWriter = nullptr,
                                                              .privateFolder = {},
                                                              .workspace = workspace,
                                                              .pasteboard = pasteboard,
                                                              .notifications = notifications,
                                                              .applications = applications,
                                                              .keyGrabber = keyGrabber,
                                                              .accessibilityTrust = accessibilityTrust,
                                                              .desktopSettings = desktopSettings,
                                                              .pastePlatform = pastePlatform,
                                                              .loginItem = loginItem,
                                                              .makeTextRecognizer = textRecognizers.factory(),
                                                              .clock = clock,
                                                              .theme = &ThemeEnvironment::shared(),
                                                              .followDesktopAppearance = false,
                                                              .fetchLinkPreviews = false})) {}

TestServices::~TestServices() = default;

// Apart from the callback, the fields point into m_app or at the caller's buffer, so the result
// must not outlive either. Without an argument, deletions go to the buffer that the application's
// own services use.
ContentView::Services TestServices::dashboard(ClipboardDeletionUndo *deletionUndo) const {
    ContentView::Services services;
    services.deletionUndo = deletionUndo ? deletionUndo : &m_app->deletionUndo();
    services.cards = m_app->cardServices();
    services.dragDrop = &m_app->dragDrop();
    services.appIcons = &m_app->appIcons();
    services.writer = &m_app->pasteboardWriter();
    services.storageBudget = &m_app->storageBudget();
    services.clock = &m_app->clock();
    // An empty function rather than none, so a request for a preview can be made and has no
    // effect.
    services.requestLinkPreview = [](const ItemPtr &, ModelContext &) {};
    return services;
}
