#pragma once

#include "cards/CardServices.h"
#include "dashboard/HoveredCardCopyTarget.h"
#include "settings/InAppSettingsView.h"
#include "shell/PermissionSetupProgress.h"
#include "sidebar/DetailsTextRecognition.h"
#include "sidebar/SidebarDetailsView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppIconCache;
class ClipboardDeletionUndo;
class DragDropManager;
class PasteboardWriter;
class StorageBudgetManager;
class CollectionModalLayer;
class DashboardController;
class DashboardFeedbackOverlay;
class DashboardGridArea;
class DashboardGridView;
class DashboardItemQuery;
class DashboardTopbar;
class EmptyStateView;
class FileSizeCache;
class ItemSearchIndex;
class HoveredCardCopyHandler;
class ModelContext;
class MonotonicClock;
class QVariantAnimation;
class ShellNotifications;
class SidebarCollectionActions;
class SidebarMenuView;
class UpdateService;
class UserDefaults;

// What the dashboard uses of the rest of the application, made once at launch. The deletion
// buffer, the card services, the drag-and-drop manager, the icon cache and the clipboard writer
// must be given; without an update service there is no update button, without text recognition
// no "Extract Text", without a link-preview service or storage budget no preview is asked for and
// no cleanup follows an edit; the clock is the system's unless given, and the announcement the
// platform's accessibility one. The settings screen gets the dashboard's settings, store and clock
// where its own services leave them out.
struct ContentViewServices {
    ClipboardDeletionUndo *deletionUndo = nullptr;
    CardServices cards;
    DragDropManager *dragDrop = nullptr;
    AppIconCache *appIcons = nullptr;
    PasteboardWriter *writer = nullptr;
    StorageBudgetManager *storageBudget = nullptr;
    MonotonicClock *clock = nullptr;
    UpdateService *updates = nullptr;
    DetailsTextRecognition::Recognize recognize;
    std::function<void(const QString &)> announce;
    // Asks for the picture of a link item that has none yet (the service decides whether to fetch).
    std::function<void(const ItemPtr &, ModelContext &)> requestLinkPreview;
    // The history's search, shared with the Fast Paste panel; the view makes its own when none.
    ItemSearchIndex *searchIndex = nullptr;
    InAppSettingsServices settings;
};

// The dashboard window's content. Layers, bottom to top: the dashboard (sidebar, top bar and card
// grid), the details pane with its dimmer, the settings screen in the grid's place, the collection
// dialogs over a blurred picture of the dashboard, the feedback pills, and the permission setup
// screen, which covers everything until the setup is completed. All state and rules live in the
// DashboardController; this view builds the layers and shows that state.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Builds the setup screen on the progress object, as a child of parent.
    using PermissionOverlayFactory = std::function<QWidget *(PermissionSetupProgress &, QWidget *parent)>;

    using Services = ContentViewServices;

    ContentView(PermissionSetupProgress &permissionSetup, ModelContext &context, UserDefaults &defaults,
                ShellNotifications &notifications, PermissionOverlayFactory permissionOverlay,
                Services services = {}, QWidget *parent = nullptr);
    ~ContentView() override;

    DashboardController &controller() const { return *m_controller; }
    bool isDashboardInteractionBlocked() const;
    bool isShowingSettings() const;

    // The layers, for the window's owner and for tests.
    QWidget *permissionSetupOverlay() const { return m_overlay; }
    QWidget *dashboardStack() const { return m_stack; }
    SidebarMenuView *sidebar() const { return m_sidebar; }
    DashboardTopbar *topbar() const { return m_topbar; }
    DashboardGridView *grid() const { return m_grid; }
    EmptyStateView *emptyState() const { return m_empty; }
    SidebarDetailsView *detailsPane() const { return m_details; }
    QWidget *detailsLayer() const { return m_detailsLayer; }
    InAppSettingsView *settingsView() const { return m_settings; }
    CollectionModalLayer *collectionModalLayer() const { return m_modalLayer; }
    DashboardFeedbackOverlay *feedbackOverlay() const { return m_feedback; }
    HoveredCardCopyTarget &hoveredCardCopyTarget() { return m_hoverTarget; }
    // The picture of the grid as it was before a key change, fading out over the new content;
    // hidden when no switch is animating.
    QWidget *categorySwitchCover() const { return m_switchCover; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildDashboard();
    // The layers over the dashboard stack: blur, switch cover, details, dialogs and feedback.
    void buildLayers();
    void followPermissionSetup();
    void followCategory();
    void followListing();
    void followTopbar();
    void followDetails();
    void followModal();
    void followFeedback();
    void followBlocking();
    void animateCategorySwitch(const QString &key);
    void placeDetailsPane(qreal progress);
    void closeDetailsPane();
    void refreshBlur();

    PermissionSetupProgress &m_permissionSetup;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    PermissionOverlayFactory m_permissionOverlay;
    Services m_services;

    std::unique_ptr<FileSizeCache> m_fileSizes;
    std::unique_ptr<ItemSearchIndex> m_ownSearchIndex;
    std::unique_ptr<DashboardItemQuery> m_query;
    std::unique_ptr<SidebarCollectionActions> m_collectionActions;
    DashboardController *m_controller = nullptr;
    HoveredCardCopyTarget m_hoverTarget;
    QPointer<HoveredCardCopyHandler> m_copyHandler;
    QPointer<QWidget> m_copyWindow;

    QWidget *m_stack = nullptr;
    SidebarMenuView *m_sidebar = nullptr;
    DashboardTopbar *m_topbar = nullptr;
    DashboardGridArea *m_gridArea = nullptr;
    DashboardGridView *m_grid = nullptr;
    EmptyStateView *m_empty = nullptr;
    QWidget *m_blurCover = nullptr;
    QWidget *m_switchCover = nullptr;
    QVariantAnimation *m_switchFade = nullptr;
    QString m_shownCategory;
    // The sidebar key of the listing the grid shows.
    QString m_listedCategory;
    // The last input the application handled was a key: a key change made from the keyboard
    // switches without animation.
    bool m_lastInputWasKey = false;
    QWidget *m_detailsLayer = nullptr;
    QPointer<SidebarDetailsView> m_details;
    QVariantAnimation *m_detailsSlide = nullptr;
    bool m_closeDetailsAtOnce = false;
    QPointer<InAppSettingsView> m_settings;
    CollectionModalLayer *m_modalLayer = nullptr;
    QString m_modalIdentity;
    DashboardFeedbackOverlay *m_feedback = nullptr;
    QPointer<QWidget> m_overlay;
};
