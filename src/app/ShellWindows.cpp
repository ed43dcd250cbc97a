#include "app/ShellWindows.h"

#include "app/DashboardWindow.h"
#include "app/HUDGeometry.h"
#include "app/HUDPanel.h"
#include "app/WindowPresentation.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "model/ItemSearchIndex.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "shell/PermissionSetupProgress.h"
#include "ui/PressFeedbackPrimitiveButtonStyle.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

ShellWindows::ShellWindows(Workspace &workspace, UserDefaults &defaults,
                           PermissionSetupProgress &permissionSetup, ModelContext *modelContext,
                           ClipboardDeletionUndo &deletionUndo, PermissionOverlayFactory permissionOverlay,
                           ShellNotifications &notifications, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_defaults(defaults)
    , m_permissionSetup(permissionSetup)
    , m_modelContext(modelContext)
    , m_deletionUndo(deletionUndo)
    , m_permissionOverlay(std::move(permissionOverlay))
    , m_notifications(notifications) {
    if (m_modelContext)
        m_searchIndex = std::make_unique<ItemSearchIndex>(*m_modelContext);
}

ShellWindows::~ShellWindows() {
    delete m_hudWindow.data();
    delete m_mainWindow.data();
}

void ShellWindows::buildMainWindow() {
    if (!m_modelContext || m_mainWindow)
        return;
    auto *window = new DashboardWindow;
    ContentView::Services services = m_dashboardServices;
    if (!services.deletionUndo)
        services.deletionUndo = &m_deletionUndo;
    services.searchIndex = m_searchIndex.get();
    m_contentView = new ContentView(m_permissionSetup, *m_modelContext, m_defaults, m_notifications,
                                    m_permissionOverlay, std::move(services), window);
    window->setCentralWidget(m_contentView);
    // Standard buttons (those of the dialogs the window opens too) shrink while pressed, as the
    // window's own buttons do.
    PressFeedbackPrimitiveButtonStyle::applyTo(window);
    connect(window, &DashboardWindow::windowWillClose, this, &ShellWindows::windowWillClose);

    // 1600 x 960, or as much of it as the screen offers, centred.
    QSize size = mainWindowInitialSize;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size());
        window->resize(size);
        window->move(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 2);
    } else {
        window->resize(size);
    }
    m_mainWindow = window;
    // Searching is what a user opens the history for: the index is read now, on its own thread,
    // so that the first search of the window finds it ready.
    m_searchIndex->prepare();
    Q_EMIT mainWindowBuilt();
}

void ShellWindows::openAppWindow() {
    if (!m_modelContext)
        return;
    buildMainWindow();
    WindowPresentation::present(m_mainWindow);
}

void ShellWindows::windowWillClose() {
    closeHUD();
}

bool ShellWindows::isOwnApplication(const RunningApplication &application) {
    if (application.processIdentifier != 0 &&
        application.processIdentifier == QCoreApplication::applicationPid())
        return true;
    if (application.window == 0)
        return false;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Only windows that already have a native window: asking others for an id would make one.
        if (window->handle() && quint32(window->winId()) == application.window)
            return true;
    }
    return false;
}

void ShellWindows::openHUDWindow() {
    if (m_permissionSetup.step() != PermissionSetupProgress::Step::completed) {
        // The setup screen in the dashboard explains what the panel needs.
        openAppWindow();
        return;
    }
    if (!m_modelContext)
        return;

    // Remembered before the panel takes the keyboard: after that, this application is in front.
    // Asked again while the panel is in front, it keeps the destination it has.
    const std::optional<RunningApplication> frontmost = m_workspace.frontmostApplication();
    const bool panelInFront = m_hudWindow && m_hudWindow->isVisible() && frontmost &&
                              frontmost->window == quint32(m_hudWindow->winId());
    if (!panelInFront)
        m_hudPasteTarget = frontmost && !isOwnApplication(*frontmost) ? frontmost : std::nullopt;

    if (!m_hudWindow)
        buildHUDWindow();
    m_searchIndex->prepare();
    if (m_hudController)
        m_hudController->panelWillOpen();
    // The rows of this opening; a change of size resizes the panel before it is placed.
    m_hudView->refresh();
    positionHUD();
    m_hudWindow->present();
    m_hudView->setFocus();
}

void ShellWindows::setQuickPasteEnvironment(QuickPasteHUDController::Environment environment) {
    m_quickPasteEnvironment = std::move(environment);
}

void ShellWindows::buildHUDWindow() {
    auto *panel = new HUDPanel;
    QPointer<ShellWindows> self(this);
    QuickPasteHUDView::Actions actions;
    actions.closeHUD = [self] {
        if (self)
            self->closeHUD();
    };
    actions.contentSizeChanged = [self](const QSizeF &size) {
        if (self && self->m_hudWindow)
            self->m_hudWindow->resizeToContentSize(size);
    };
    actions.pasteDestination = [self]() -> std::optional<RunningApplication> {
        return self ? self->m_hudPasteTarget : std::nullopt;
    };
    m_hudWindow = panel;
    // The panel's state lives with the panel (made after its surface, so it outlives the view).
    auto *hudState = new QuickPasteHUDState(panel);
    QuickPasteHUDView::Services services;
    if (m_quickPasteEnvironment) {
        QuickPasteHUDController::Panel hud;
        hud.closeHUD = actions.closeHUD;
        hud.pasteDestination = actions.pasteDestination;
        hud.showPanelAgain = [self] {
            if (self && self->m_hudWindow)
                self->m_hudWindow->present();
        };
        hud.isActive = [self] { return self && self->m_hudWindow && self->m_hudWindow->isActiveWindow(); };
        m_hudController = new QuickPasteHUDController(*m_quickPasteEnvironment, std::move(hud), *hudState,
                                                      *m_modelContext, m_defaults, m_deletionUndo, panel);
        services = m_hudController->services();
    }
    services.searchIndex = m_searchIndex.get();
    // The rows' source-application icons come from the one provider the cards use.
    if (!services.sourceIcons)
        services.sourceIcons = m_dashboardServices.cards.icons;
    m_hudView = new QuickPasteHUDView(std::move(actions), std::move(services), *hudState, m_deletionUndo,
                                      *m_modelContext, m_defaults);
    if (m_hudController) {
        m_hudController->setView(m_hudView);
        connect(panel, &HUDPanel::keyStatusChanged, m_hudController,
                &QuickPasteHUDController::panelKeyStatusChanged);
    }
    panel->setContentView(m_hudView);
    PressFeedbackPrimitiveButtonStyle::applyTo(panel);
    Q_EMIT hudWindowBuilt();
}

void ShellWindows::positionHUD() {
    if (!m_hudWindow)
        return;
    QList<HUDGeometry::Screen> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (QScreen *screen : all)
        screens.append({screen->geometry(), screen->availableGeometry()});
    const int primary = int(all.indexOf(QGuiApplication::primaryScreen()));
    const std::optional<QPoint> origin = HUDGeometry::placement(
        m_defaults.value(SettingsKeys::hudPosition), m_hudWindow->size(), QCursor::pos(), screens, primary);
    if (origin)
        m_hudWindow->move(*origin);
}

void ShellWindows::closeHUD() {
    if (m_hudWindow)
        m_hudWindow->hide();
}
