#pragma once

#include "app/DashboardWindow.h"
#include "app/HUDPanel.h"
#include "dashboard/ContentView.h"
#include "fastpaste/QuickPasteHUDController.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "platform/workspace/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>

class ClipboardDeletionUndo;
class ItemSearchIndex;
class ModelContext;
class PermissionSetupProgress;
class ShellNotifications;
class UserDefaults;

// The application's two windows: the dashboard and the Fast Paste panel. Each is built at most once
// and kept until the controller goes; closing or hiding only takes it off the screen.
class ShellWindows : public QObject {
    Q_OBJECT

public:
    using PermissionOverlayFactory = ContentView::PermissionOverlayFactory;

    static constexpr QSize mainWindowInitialSize{1600, 960};

    // modelContext: the history store's main context; without one no window is built or shown.
    // permissionOverlay builds the setup screen laid over the dashboard while the setup is unfinished.
    ShellWindows(Workspace &workspace, UserDefaults &defaults, PermissionSetupProgress &permissionSetup,
                 ModelContext *modelContext, ClipboardDeletionUndo &deletionUndo,
                 PermissionOverlayFactory permissionOverlay, ShellNotifications &notifications,
                 QObject *parent = nullptr);
    ~ShellWindows() override;

    // What the Fast Paste panel pastes and copies with. Without it (before it is set, in tests of
    // the windows alone) the panel lists the history but its rows do nothing.
    void setQuickPasteEnvironment(QuickPasteHUDController::Environment environment);

    // What the dashboard uses of the application; set before the window is built.
    void setDashboardServices(ContentView::Services services) { m_dashboardServices = std::move(services); }

    // Builds the dashboard window hidden, once.
    void buildMainWindow();
    // Builds the dashboard window when needed and brings it to the front.
    void openAppWindow();
    // Opens the Fast Paste panel, or the dashboard while the permission setup is unfinished.
    void openHUDWindow();
    // Places the built panel by the "hudPosition" setting.
    void positionHUD();
    // Takes the panel off the screen.
    void closeHUD();

    // Null until built.
    DashboardWindow *mainWindow() const { return m_mainWindow; }
    ContentView *contentView() const { return m_contentView; }
    HUDPanel *hudWindow() const { return m_hudWindow; }
    QuickPasteHUDView *hudView() const { return m_hudView; }
    // Null until the panel is built with an environment.
    QuickPasteHUDController *hudController() const { return m_hudController; }
    // The application that was in front when the panel last opened; none when it was this one.
    std::optional<RunningApplication> hudPasteTarget() const { return m_hudPasteTarget; }
    // The history's search, shared by the two windows; read when one of them first opens.
    ItemSearchIndex *searchIndex() const { return m_searchIndex.get(); }

    // The application is this process, or the window is one of its own.
    static bool isOwnApplication(const RunningApplication &application);

Q_SIGNALS:
    void mainWindowBuilt();
    void hudWindowBuilt();

private:
    void windowWillClose();
    void buildHUDWindow();

    Workspace &m_workspace;
    UserDefaults &m_defaults;
    PermissionSetupProgress &m_permissionSetup;
    ModelContext *m_modelContext;
    ClipboardDeletionUndo &m_deletionUndo;
    PermissionOverlayFactory m_permissionOverlay;
    ShellNotifications &m_notifications;
    ContentView::Services m_dashboardServices;
    std::unique_ptr<ItemSearchIndex> m_searchIndex;

    QPointer<DashboardWindow> m_mainWindow;
    QPointer<ContentView> m_contentView;
    QPointer<HUDPanel> m_hudWindow;
    QPointer<QuickPasteHUDView> m_hudView;
    std::optional<QuickPasteHUDController::Environment> m_quickPasteEnvironment;
    QPointer<QuickPasteHUDController> m_hudController;
    std::optional<RunningApplication> m_hudPasteTarget;
};
