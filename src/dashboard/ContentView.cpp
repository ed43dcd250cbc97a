/*
 * Builds the main window's content and keeps it in step with a DashboardController, which holds
 * the state. User actions go from the widgets to the controller through callbacks; its signals
 * come back to the follow... methods, which read the current state and bring the sidebar, grid,
 * details pane, dialogs and feedback into line. The follow methods can be called repeatedly, since
 * they compare with what is shown before building anything costly. Above the dashboard lie stacked
 * layers: blur cover, settings, details, dialog, feedback and the setup screen, and code that
 * shows one must restore that order.
 */
#include "dashboard/ContentView.h"
#include "model/StorageBudgetManager.h"

#include "capture/PasteboardWriter.h"
#include "capture/SocialPreviewService.h"
#include "cards/CollectionCreationModal.h"
#include "cards/CollectionModalLayer.h"
#include "cards/CollectionModalPalette.h"
#include "cards/ManageCollectionsModal.h"
#include "dashboard/CategorySwitchCover.h"
#include "dashboard/DashboardBlurCover.h"
#include "dashboard/DashboardCategorySwitchAnimation.h"
#include "dashboard/DashboardController.h"
#include "dashboard/DashboardFeedbackOverlay.h"
#include "dashboard/DashboardGridArea.h"
#include "dashboard/DashboardGridView.h"
#include "dashboard/DashboardItemFilter.h"
#include "dashboard/DashboardItemQuery.h"
#include "dashboard/DashboardTopbar.h"
#include "dashboard/DetailsDimmer.h"
#include "dashboard/EmptyStateView.h"
#include "dashboard/FileSizeCache.h"
#include "dashboard/HoveredCardCopyHandler.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/ItemSearchIndex.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "settings/InAppSettingsView.h"
#include "shell/ShellNotifications.h"
#include "shell/UpdateService.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarDetailsSurfaceStyle.h"
#include "sidebar/SidebarDetailsView.h"
#include "sidebar/SidebarMenuView.h"
#include "ui/DragDropManager.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QAccessible>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace {

constexpr int sidebarWidth = 240;
constexpr int detailsPanelWidth = 340;
constexpr int detailsSlideMilliseconds = 280;
// The dashboard needs this much room for its sidebar, three columns of cards and the details pane.
constexpr QSize minimumContentSize(1000, 700);

ColorScheme schemeOf(const QWidget *widget) {
    return ThemeEnvironment::shared().colorScheme(widget);
}

// A plain fill in a palette colour.
class FilledWidget : public QWidget {
public:
    FilledWidget(const ThemeColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), m_color.resolved(schemeOf(this)));
    }

private:
    ThemeColor m_color;
};

// The dashboard column: a click on its background, which no control took, ends editing in the
// search field.
class DashboardColumn : public FilledWidget {
public:
    using FilledWidget::FilledWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        // Focus in another window is left alone. Accepting the press afterwards keeps it from
        // travelling on to the parent widgets.
        if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() == window())
            focus->clearFocus();
        event->accept();
    }
};

// The text is stored as the widget's description first, because assistive technology that receives
// the event reads the description from the widget.
void announceOn(QWidget *widget, const QString &text) {
    widget->setAccessibleDescription(text);
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ContentView::ContentView(PermissionSetupProgress &permissionSetup, ModelContext &context,
                         UserDefaults &defaults, ShellNotifications &notifications,
                         PermissionOverlayFactory permissionOverlay, Services services, QWidget *parent)
    : QWidget(parent)
    , m_permissionSetup(permissionSetup)
    , m_context(context)
    , m_defaults(defaults)
    , m_permissionOverlay(std::move(permissionOverlay))
    , m_services(std::move(services)) {
    if (!m_services.clock)
        m_services.clock = &MonotonicClock::system();
    if (!m_services.requestLinkPreview)
        m_services.requestLinkPreview = [](const ItemPtr &, ModelContext &) {};
    if (!m_services.announce) {
        // The function is copied into the controller, the panes and the settings screen, so it
        // holds a guarded pointer and does nothing once this view is gone.
        const QPointer<ContentView> self(this);
        m_services.announce = [self](const QString &text) {
            if (self)
                announceOn(self, text);
        };
    }
    setAcceptDrops(true);
    setMinimumSize(minimumContentSize);

    m_fileSizes = std::make_unique<FileSizeCache>();
    // A supplied index is shared with its owner; otherwise the view makes and owns one. Either way
    // it must exist before the query, which is built on it.
    if (!m_services.searchIndex) {
        m_ownSearchIndex = std::make_unique<ItemSearchIndex>(m_context);
        m_services.searchIndex = m_ownSearchIndex.get();
    }
    m_query = std::make_unique<DashboardItemQuery>(m_context, *m_fileSizes, *m_services.searchIndex);
    m_collectionActions = std::make_unique<SidebarCollectionActions>(m_context, *m_services.dragDrop);

    DashboardController::Collaborators collaborators{m_context,
                                                     *m_query,
                                                     *m_services.deletionUndo,
                                                     *m_services.dragDrop,
                                                     m_permissionSetup,
                                                     *m_services.clock,
                                                     &m_defaults,
                                                     m_services.announce,
                                                     {}};
    m_controller = new DashboardController(std::move(collaborators), this);
    if (m_services.updates)
        m_controller->connectUpdateService(*m_services.updates);
    // The action is looked up when it is asked for, so the controller gets the card under the
    // pointer at that moment.
    m_controller->setHoveredCopyActionSource([this] { return m_hoverTarget.action(); });

    // Has to come before the connections below, which use the sidebar, grid and grid area as
    // receivers or inside their handlers.
    buildDashboard();

    connect(&notifications, &ShellNotifications::switchToSettingsTab, m_controller,
            &DashboardController::showSettingsTab);
    connect(&m_permissionSetup, &PermissionSetupProgress::stepChanged, this,
            &ContentView::followPermissionSetup);

    // Items the search index takes in after their save can change what a search lists.
    connect(m_services.searchIndex, &ItemSearchIndex::changed, m_controller, [this] {
        // Without a search text the index plays no part in the list, so its changes cause no
        // refresh.
        if (!DashboardItemFilter::searchQuery(m_controller->searchText()).isEmpty())
            m_controller->refreshNow();
    });
    connect(m_controller, &DashboardController::selectedCategoryChanged, this, &ContentView::followCategory);
    connect(m_controller, &DashboardController::searchTextChanged, this, [this](const QString &text) {
        if (m_sidebar->searchText() != text)
            m_sidebar->setSearchText(text);
        followListing();
    });
    connect(m_controller, &DashboardController::listingChanged, this, [this] {
        // Cards come and go with their transition within one sidebar key; a new key brings its
        // own list at once (under the category switch's fade, or without one from the keyboard).
        const QString key = m_controller->selectedCategory();
        // The exchange stores the new key and returns the old one in a single step. Going from key
        // A to B gives false here, and a second listing for B gives true.
        const bool sameKey = key == std::exchange(m_listedCategory, key);
        m_gridArea->setListing(m_controller->listing().size(), sameKey);
        followListing();
        // The blurred still doesn't follow the dashboard by itself, so a list that changes behind
        // an open dialog is captured again.
        if (m_blurCover->isVisible())
            static_cast<DashboardBlurCover *>(m_blurCover)->capture(m_stack);
    });
    connect(m_controller, &DashboardController::visibleItemLimitChanged, m_grid,
            &DashboardGridView::setVisibleLimit);
    connect(m_controller, &DashboardController::editingChanged, m_grid, &DashboardGridView::setEditing);
    connect(m_controller, &DashboardController::selectionChanged, m_grid,
            &DashboardGridView::refreshSelection);
    connect(m_controller, &DashboardController::selectedItemChanged, this, [this] {
        m_grid->refreshSelection();
        followDetails();
    });
    connect(m_controller, &DashboardController::stateChanged, this, &ContentView::followTopbar);
    connect(m_controller, &DashboardController::modalChanged, this, &ContentView::followModal);
    connect(m_controller, &DashboardController::categoriesChanged, this, &ContentView::followModal);
    connect(m_controller, &DashboardController::feedbackChanged, this, &ContentView::followFeedback);
    connect(m_controller, &DashboardController::deletedItemsChanged, this, &ContentView::followFeedback);
    connect(m_controller, &DashboardController::interactionBlockedChanged, this,
            &ContentView::followBlocking);
    connect(&ThemeEnvironment::shared(), &ThemeEnvironment::reduceMotionChanged, this, [this] {
        // Reduced motion turned on in mid-slide jumps to the last frame. Reaching the end also
        // emits finished, so a pane that was sliding out is still removed.
        if (m_detailsSlide && m_detailsSlide->state() == QAbstractAnimation::Running)
            m_detailsSlide->setCurrentTime(m_detailsSlide->duration());
    });

    // The first state is pulled in by hand, since values the controller already holds need not
    // arrive as signals. The listed key is set before the grid gets its first size, so the next
    // listing is compared with the right key.
    m_controller->refreshNow();
    m_listedCategory = m_controller->selectedCategory();
    m_gridArea->setListing(m_controller->listing().size());
    followPermissionSetup();
    followCategory();
    followListing();
    followFeedback();
}

ContentView::~ContentView() {
    qApp->removeEventFilter(this);
    // Cards and panes call back into the controller while they are taken down.
    delete m_details.data();
    // The unique_ptr members, such as the query and the file sizes, are destroyed right after this
    // body, while QWidget deletes child widgets later still. Deleting the stack here means the
    // grid goes while the query and the controller it calls are alive.
    delete m_stack;
}

void ContentView::buildDashboard() {
    // The dashboard stack: the sidebar beside the column of top bar and grid.
    m_stack = new FilledWidget(ThemePalette::windowBackground(), this);
    auto *row = new QHBoxLayout(m_stack);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    SidebarMenuView::Actions sidebarActions;
    sidebarActions.onCreateCollection = [this] { m_controller->setShowingCollectionModal(true); };
    sidebarActions.onEditCollection = [this](const CategoryDefinitionPtr &collection) {
        m_controller->setEditingCollection(collection);
    };
    m_sidebar = new SidebarMenuView(m_context, *m_collectionActions, *m_services.appIcons,
                                    std::move(sidebarActions), m_stack);
    m_sidebar->setFixedWidth(sidebarWidth);
    row->addWidget(m_sidebar);
    // The selection and the search text run both ways: the sidebar reports to the controller, and
    // the controller's signals set the sidebar. Both directions compare first, which stops a
    // change from echoing back and forth.
    connect(m_sidebar, &SidebarMenuView::selectedCategoryChanged, this, [this](const QString &key) {
        if (key != m_controller->selectedCategory())
            m_controller->setSelectedCategory(key);
    });
    connect(m_sidebar, &SidebarMenuView::searchTextChanged, this, [this](const QString &text) {
        if (text != m_controller->searchText())
            m_controller->setSearchText(text);
    });

    auto *column = new DashboardColumn(ThemePalette::panelBackground(), m_stack);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    row->addWidget(column, 1);

    DashboardTopbar::Callbacks topbarCallbacks;
    topbarCallbacks.setSortOption = [this](DashboardSortOption option) {
        m_controller->setSortOption(option);
    };
    topbarCallbacks.setEditing = [this](bool editing) { m_controller->setDashboardEditing(editing); };
    topbarCallbacks.onToggleSelectAll = [this] { m_controller->toggleSelectAll(); };
    topbarCallbacks.onManageCollections = [this] { m_controller->manageCollectionsForSelection(); };
    topbarCallbacks.onPinSelected = [this] { m_controller->setPinnedForSelection(true); };
    topbarCallbacks.onUnpinSelected = [this] { m_controller->setPinnedForSelection(false); };
    topbarCallbacks.onDeleteSelected = [this] { m_controller->deleteSelectedItems(); };
    topbarCallbacks.onUpdate = [this] { m_controller->checkForUpdates(); };
    m_topbar = new DashboardTopbar(std::move(topbarCallbacks), column, m_services.clock);
    columnLayout->addWidget(m_topbar);

    DashboardGridView::Sources sources;
    sources.items = [this](qsizetype first, qsizetype count) {
        return m_controller->displayedItems(first, count);
    };
    sources.previousTextItems = [this](const QList<ItemPtr> &items) {
        // A failed fetch is logged and answered with an empty map, so the cards are shown as if no
        // previous text item existed.
        auto map = m_query->previousTextItems(items);
        if (!map) {
            KESTROVA_LOG_PERSISTENCE_FAILURE(map.error(), "fetch");
            return QHash<QUuid, ItemPtr>();
        }
        return *map;
    };
    // While editing, a card is selected when its id is in the ticked set; otherwise when it is the
    // item open in the details pane. This is why both selectionChanged and selectedItemChanged
    // refresh the grid's selection.
    sources.isSelected = [this](const Item &item) {
        if (m_controller->isDashboardEditing())
            return m_controller->selectedDashboardItemIDs().contains(item.id());
        const ItemPtr selected = m_controller->selectedItem();
        return selected && selected->id() == item.id();
    };
    // The grid's argument is ignored: the controller chooses the new limit, which comes back
    // through visibleItemLimitChanged.
    sources.onLoadMore = [this](qsizetype) { m_controller->loadMore(); };

    KestrovaCardCallbacks cards;
    cards.onSelect = [this](const ItemPtr &item) { m_controller->setSelectedItem(item); };
    cards.onToggleSelection = [this](const ItemPtr &item) { m_controller->toggleItemSelection(item->id()); };
    cards.onDelete = [this](const ItemPtr &item) { m_controller->deleteItem(item); };
    // The card's id goes along with its action, so that m_hoverTarget can tell which card an
    // update is from.
    cards.onHoverCopyActionChanged = [this](const QUuid &id, const std::function<void()> &action) {
        m_hoverTarget.update(id, action);
    };
    cards.onCopyCompleted = [this](const ItemPtr &) { m_controller->cardCopyCompleted(); };
    cards.onCopyFailed = [this](const ItemPtr &) { m_controller->cardCopyFailed(); };
    cards.onManageCollections = [this](const ItemPtr &item) { m_controller->manageCollections(item); };
    cards.onAppendToPreviousText = [this](const ItemPtr &item, const ItemPtr &previous) {
        m_controller->appendToPreviousText(item, previous);
    };
    cards.onOpenInBrowserFailed = [this](const ItemPtr &) { m_controller->cardOpenLinkFailed(); };
    m_gridArea = new DashboardGridArea(
        std::move(sources), std::move(cards), m_services.cards,
        [this] {
            // Undoes both things that can narrow the list, the search text and the selected
            // category.
            m_controller->setSearchText(QString());
            m_controller->setSelectedCategory(DashboardSelectionKey::allItems());
        },
        column);
    columnLayout->addWidget(m_gridArea, 1);
    m_grid = m_gridArea->grid();
    m_empty = m_gridArea->emptyState();

    // Comes last because the switch cover needs the grid area as its parent, and because a child
    // widget created later lies above its earlier siblings.
    buildLayers();
}

void ContentView::buildLayers() {
    m_blurCover = new DashboardBlurCover(this);
    m_blurCover->hide();

    // A child of the grid area, so the fade covers the cards while the sidebar and top bar change
    // at once.
    m_switchCover = new CategorySwitchCover(m_gridArea);
    m_switchCover->hide();
    m_switchFade = new QVariantAnimation(this);
    connect(m_switchFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        static_cast<CategorySwitchCover *>(m_switchCover)->setOpacity(value.toReal());
    });
    // finished comes only when the fade runs to its end. Code that stops it early has to hide the
    // cover itself.
    connect(m_switchFade, &QVariantAnimation::finished, m_switchCover, &QWidget::hide);
    // Which kind of input the application handled last: a key change from the keyboard is not
    // animated.
    qApp->installEventFilter(this);

    // The details layer: the dimmer over the whole window with the pane at its trailing edge.
    m_detailsLayer = new DetailsDimmer([this] { m_controller->setSelectedItem(nullptr); }, this);
    m_detailsLayer->setAccessibleName(QString());
    m_detailsLayer->hide();
    m_detailsSlide = new QVariantAnimation(this);
    m_detailsSlide->setDuration(detailsSlideMilliseconds);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A Bezier easing curve starts at (0,0) and its last end point has to be (1,1), so this single
    // segment describes the whole movement.
    curve.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0, 1), QPointF(1, 1));
    m_detailsSlide->setEasingCurve(curve);
    connect(m_detailsSlide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { placeDetailsPane(value.toReal()); });
    // The same animation serves both directions. An end value of 0 means the pane slid out and can
    // be removed; after sliding in, the end value is 1 and it stays.
    connect(m_detailsSlide, &QVariantAnimation::finished, this, [this] {
        if (m_detailsSlide->endValue().toReal() == 0)
            closeDetailsPane();
    });

    m_modalLayer = new CollectionModalLayer(this);
    m_modalLayer->hide();
    connect(m_modalLayer, &CollectionModalLayer::backdropClicked, m_controller,
            &DashboardController::dismissCollectionModal);

    m_feedback = new DashboardFeedbackOverlay(this, m_services.clock);
    m_feedback->setOnUndo([this] { m_controller->restoreDeletedItems(); });
}

bool ContentView::isDashboardInteractionBlocked() const {
    return m_controller->isDashboardInteractionBlocked();
}

bool ContentView::isShowingSettings() const {
    return m_controller->isInSettings();
}

void ContentView::followPermissionSetup() {
    const bool setupShown = m_controller->isSetupShown();
    // The setup screen is made once and kept until setup ends. The factory is optional and may
    // return null, in which case the dashboard is still blocked by followBlocking() but nothing is
    // laid over it.
    if (setupShown && !m_overlay && m_permissionOverlay) {
        m_overlay = m_permissionOverlay(m_permissionSetup, this);
        if (m_overlay) {
            // Giving a widget a new parent hides it, so show() comes after this.
            m_overlay->setParent(this);
            m_overlay->setGeometry(rect());
            m_overlay->raise();
            m_overlay->show();
        }
    } else if (!setupShown && m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    followBlocking();
    // Focus is given last: followBlocking() disables the dashboard, and a widget that is disabled
    // while focused loses the focus.
    if (setupShown && m_overlay)
        m_overlay->setFocus();
}

void ContentView::followBlocking() {
    const bool setupShown = m_controller->isSetupShown();
    const bool blocked = m_controller->isDashboardInteractionBlocked();
    const bool inSettings = m_controller->isInSettings();
    // Under the setup screen nothing takes input; under a collection dialog the dashboard neither.
    m_stack->setEnabled(!blocked && !inSettings);
    // Settings replace the dashboard, so it is hidden there and not merely disabled. Under a
    // dialog it stays visible, since the blur cover is captured from it.
    m_stack->setVisible(!inSettings);
    m_detailsLayer->setEnabled(!setupShown);
    m_feedback->setEnabled(!setupShown);
    if (m_settings)
        m_settings->setEnabled(!setupShown);
    // Entering or leaving setup also decides whether a dialog may be shown, so the blur and the
    // dialog are worked out again from the same state.
    refreshBlur();
    followModal();
}

void ContentView::refreshBlur() {
    const bool blurred = m_controller->isCollectionModalOpen() && !m_controller->isSetupShown() &&
                         !m_controller->isInSettings();
    // The capture is made only when the cover goes from hidden to shown. The refresh runs while
    // the cover is still hidden, so the listingChanged handler doesn't capture a second time.
    if (blurred && !m_blurCover->isVisible()) {
        // The still must show the list as it is now, not as it was before a change this turn.
        m_controller->refreshNow();
        static_cast<DashboardBlurCover *>(m_blurCover)->capture(m_stack);
        m_blurCover->setGeometry(m_stack->geometry());
        m_blurCover->show();
        m_blurCover->stackUnder(m_modalLayer);
    } else if (!blurred) {
        m_blurCover->hide();
    }
}

bool ContentView::eventFilter(QObject *watched, QEvent *event) {
    // Installed on the application, this sees input for other widgets and windows too. It only
    // notes the kind of input and passes the event on, so nothing is swallowed.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        m_lastInputWasKey = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        m_lastInputWasKey = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::animateCategorySwitch(const QString &key) {
    // The new key is remembered even when no fade follows, so the next change compares with the
    // right one. The first call finds an empty key and returns, which keeps the window from
    // opening with a fade.
    const QString previous = std::exchange(m_shownCategory, key);
    if (previous.isEmpty() || previous == key || !m_gridArea->isVisible())
        return;
    const std::optional<DashboardCategorySwitchAnimation> animation =
        DashboardCategorySwitchAnimation::decide(ThemeEnvironment::shared().reduceMotion(), m_lastInputWasKey,
                                                 key);
    if (!animation) {
        // Stopping in mid-fade doesn't emit finished, so without the explicit hide a half-faded
        // picture of an older list would stay over the grid.
        m_switchFade->stop();
        m_switchCover->hide();
        return;
    }
    // The grid still shows the old list: the new one is asked for on the next turn.
    m_switchCover->hide();
    // The cover is a child of the grid area and would be part of the grab, so it had to be hidden
    // first. Otherwise a quick second switch would carry the remains of the earlier picture into
    // the new one.
    const QPixmap before = m_gridArea->grab();
    auto *cover = static_cast<CategorySwitchCover *>(m_switchCover);
    cover->setPicture(before);
    cover->setGeometry(m_gridArea->rect());
    cover->raise();
    cover->show();
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(animation->x1, animation->y1), QPointF(animation->x2, animation->y2),
                                QPointF(1, 1));
    m_switchFade->stop();
    m_switchFade->setEasingCurve(curve);
    // The animation's duration is in seconds and Qt wants milliseconds: 0.25 becomes 250.
    m_switchFade->setDuration(int(animation->duration * 1000));
    m_switchFade->setStartValue(1.0);
    m_switchFade->setEndValue(0.0);
    m_switchFade->start();
}

void ContentView::followCategory() {
    const QString key = m_controller->selectedCategory();
    // Runs before anything else here, because it takes its picture from the grid as it stands,
    // which must still be the old list.
    animateCategorySwitch(key);
    if (m_sidebar->selectedCategory() != key)
        m_sidebar->setSelectedCategory(key);
    if (m_controller->isInSettings()) {
        if (!m_settings) {
            // A copy is filled in and moved away, so m_services.settings keeps what the caller
            // gave and the next opening starts from it again. Values the caller set win over the
            // view's own.
            InAppSettingsServices settings = m_services.settings;
            if (!settings.settings)
                settings.settings = &m_defaults;
            if (!settings.context)
                settings.context = &m_context;
            if (!settings.clock)
                settings.clock = m_services.clock;
            if (!settings.updates)
                settings.updates = m_services.updates;
            if (!settings.announce)
                settings.announce = m_services.announce;
            m_settings = new InAppSettingsView(
                std::move(settings), [this] { m_controller->backToApp(); }, this);
            m_settings->setGeometry(rect());
            m_settings->show();
            // Placed just below the dialog layer, so that dialogs, feedback and the setup screen
            // remain above it.
            m_settings->stackUnder(m_modalLayer);
            m_settings->focusSelectedTab();
        }
    } else if (m_settings) {
        // Leaving settings discards the screen; the next opening builds a new one.
        m_settings->hide();
        m_settings->deleteLater();
        m_settings = nullptr;
    }
    // Called after the settings screen is made or dropped, since it enables that screen and hides
    // or shows the dashboard behind it.
    followBlocking();
    followListing();
    followDetails();
}

void ContentView::followListing() {
    // The limit and the editing mode also have signals of their own; setting them again here
    // covers a new category or search, where several values can change together.
    m_grid->setVisibleLimit(m_controller->visibleDashboardItemLimit());
    m_grid->setEditing(m_controller->isDashboardEditing());
    m_gridArea->setEmptyStateInputs(m_controller->selectedCategory(), m_controller->searchText(),
                                    m_controller->autoSaveClipboard());
    followTopbar();
}

void ContentView::followTopbar() {
    m_topbar->setValues(m_controller->topbarValues());
}

void ContentView::followDetails() {
    // In settings the pane is closed even though the controller may still hold a selected item.
    const ItemPtr item = m_controller->isInSettings() ? nullptr : m_controller->selectedItem();
    if (!item) {
        if (!m_details)
            return;
        // Without a visible window or with reduced motion there is nothing to animate. A slide in
        // progress is stopped first, so it can't move or close a pane made later.
        if (m_closeDetailsAtOnce || ThemeEnvironment::shared().reduceMotion() || !isVisible()) {
            m_detailsSlide->stop();
            closeDetailsPane();
        } else if (m_detailsSlide->endValue().toReal() != 0 ||
                   m_detailsSlide->state() != QAbstractAnimation::Running) {
            // Reached only when no closing slide is running. A repeated call during one would
            // otherwise start again from 1.0 and throw the pane back to fully open.
            m_detailsSlide->stop();
            m_detailsSlide->setStartValue(1.0);
            m_detailsSlide->setEndValue(0.0);
            m_detailsSlide->start();
        }
        // The request to skip the slide counts for one close only; the next one is animated again.
        m_closeDetailsAtOnce = false;
        return;
    }
    m_closeDetailsAtOnce = false;
    if (m_details && m_details->item() && m_details->item()->id() == item->id())
        return;
    // A pane per item: its inner state starts afresh.
    const bool wasOpen = m_details && m_detailsLayer->isVisible();
    // Deleting the pane clears the guarded pointer, so wasOpen had to be read before this.
    delete m_details.data();

    SidebarDetailsView::Services services;
    services.context = &m_context;
    // The drafts belong to the controller, so they outlast a pane that is replaced when another
    // item is chosen.
    services.noteDrafts = &m_controller->detailsNoteDrafts();
    services.writer = m_services.writer;
    services.icons = m_services.appIcons;
    services.images = m_services.cards.images;
    // The function captures the manager and not the view. Without a manager the pane still gets a
    // callable function, one that does nothing.
    if (StorageBudgetManager *budget = m_services.storageBudget)
        services.scheduleCleanup = [budget](ModelContext &saved) { budget->scheduleCleanup(saved); };
    else
        services.scheduleCleanup = [](ModelContext &) {};
    services.recognize = m_services.recognize;
    services.announce = m_services.announce;
    // A link whose first fetch failed (offline, a time-out) gets another chance when it is opened.
    services.requestLinkPreview = [request = m_services.requestLinkPreview,
                                   &context = m_context](const ItemPtr &link) { request(link, context); };
    SidebarDetailsView::Callbacks callbacks;
    callbacks.onClose = [this] { m_controller->setSelectedItem(nullptr); };
    callbacks.onCloseAtOnce = [this] {
        // Set before the selection is cleared, because followDetails() reads the flag while it
        // handles that change.
        m_closeDetailsAtOnce = true;
        m_controller->setSelectedItem(nullptr);
    };
    callbacks.onCopyCompleted = [this] { m_controller->detailsCopyCompleted(); };
    callbacks.onCopyFailed = [this] { m_controller->detailsCopyFailed(); };
    callbacks.onDelete = [this, item] { m_controller->deleteItem(item); };
    // Only the id is captured and the selection is looked up on each call, so the answer changes
    // as soon as another item is selected.
    callbacks.isCurrentSelection = [this, id = item->id()] {
        const ItemPtr selected = m_controller->selectedItem();
        return selected && selected->id() == id;
    };
    m_details = new SidebarDetailsView(item, std::move(services), std::move(callbacks), detailsPanelWidth,
                                       m_detailsLayer);
    m_detailsLayer->setGeometry(rect());
    m_detailsLayer->show();
    // Each raise() puts its widget on top, so the order of these calls is the stacking order:
    // details, dialog, feedback, then the setup screen.
    m_detailsLayer->raise();
    m_modalLayer->raise();
    m_feedback->raise();
    if (m_overlay)
        m_overlay->raise();
    m_details->show();
    m_detailsSlide->stop();
    // With a pane already open the new one simply takes its place; sliding in again for every item
    // would make browsing restless.
    if (wasOpen || ThemeEnvironment::shared().reduceMotion() || !isVisible()) {
        placeDetailsPane(1);
    } else {
        m_detailsSlide->setStartValue(0.0);
        m_detailsSlide->setEndValue(1.0);
        // Puts the pane outside the trailing edge before the slide starts, so it isn't seen at its
        // default position until the first frame.
        placeDetailsPane(0);
        m_detailsSlide->start();
    }
    m_details->setFocus();
}

void ContentView::placeDetailsPane(qreal progress) {
    if (!m_details)
        return;
    // The pane on its inset surface, slid in from the trailing edge.
    const QSize room = SidebarDetailsSurfaceStyle::outerSize(QSize(detailsPanelWidth, 0));
    // Progress 0 puts the surface just outside the layer and 1 fully inside it. For a layer 1000
    // wide and a surface 360 wide, x is 1000 at 0, 820 at 0.5 and 640 at 1.
    const int x = m_detailsLayer->width() - qRound(room.width() * progress);
    const QRect surface(x, 0, room.width(), m_detailsLayer->height());
    m_details->setGeometry(SidebarDetailsSurfaceStyle::contentRect(surface));
}

void ContentView::closeDetailsPane() {
    if (m_details) {
        m_details->hide();
        // Deleted later and not at once, because the close may have been started by the pane's own
        // callback, whose code is still running.
        m_details->deleteLater();
        m_details = nullptr;
    }
    m_detailsLayer->hide();
}

void ContentView::followModal() {
    const bool shown = !m_controller->isSetupShown() && m_controller->isCollectionModalOpen();
    // The identity names the dialog that should be open along with the data it was built from;
    // empty means none. Comparing it with the last one decides between keeping, replacing and
    // removing the dialog.
    QString identity;
    if (shown) {
        if (const CategoryDefinitionPtr collection = m_controller->editingCollection())
            identity = QStringLiteral("edit:") + collection->id().toString();
        else if (m_controller->isShowingCollectionModal())
            identity = QStringLiteral("create");
        else {
            identity = QStringLiteral("manage:");
            for (const ItemPtr &item : m_controller->collectionAssignmentItems())
                identity += item->id().toString();
            // The list follows the collections: one created from the editor, or by another
            // computer, shows at once.
            identity += QLatin1Char('|');
            for (const CategoryDefinitionPtr &collection : m_controller->categories())
                identity += collection->id().toString() + collection->name() + collection->colorHex();
        }
    }
    // followModal() is called for many changes that don't concern the dialog. An equal identity
    // leaves it untouched, with whatever the user has typed or ticked.
    if (identity == m_modalIdentity)
        return;
    // The same items' editor made again keeps what the user ticked.
    QHash<QUuid, bool> carried;
    // Takes the part before the first bar: "manage:{a}{b}|{c}Work" gives "manage:{a}{b}". Two
    // editors with the same items therefore match even when their collections differ, and only
    // then are the ticks carried over. They are read here, before the old dialog is replaced.
    const auto itemsPart = [](const QString &key) { return key.section(QLatin1Char('|'), 0, 0); };
    if (auto *previous = qobject_cast<ManageCollectionsModal *>(m_modalLayer->dialog());
        previous && identity.startsWith(QLatin1String("manage:")) &&
        itemsPart(identity) == itemsPart(m_modalIdentity))
        carried = previous->model().draft().changes;
    // Stored before the calls below, so a nested call that arrives at the same identity returns
    // early and doesn't build a second dialog.
    m_modalIdentity = identity;
    refreshBlur();
    if (identity.isEmpty()) {
        m_modalLayer->dismiss();
        m_modalLayer->hide();
        return;
    }

    QWidget *dialog = nullptr;
    // The branches test in the same order as those that built the identity, editing, creating,
    // then managing. If the orders differed, the dialog shown could disagree with the stored
    // identity.
    if (const CategoryDefinitionPtr collection = m_controller->editingCollection()) {
        CollectionCreationModal::Actions actions;
        actions.onClose = [this] { m_controller->setEditingCollection(nullptr); };
        // The edit dialog uses the same callback as the create dialog, but here it saves the
        // existing collection. The flag passed below, true here and false when creating, tells the
        // dialog which of the two it is.
        actions.onCreate = [this](const QString &name, const QString &colorHex) {
            return m_controller->saveEditingCollection(name, colorHex);
        };
        dialog = new CollectionCreationModal(
            m_controller->collectionNames(collection->id()), collection->name(),
            CollectionModalPalette::normalizedHex(collection->colorHex()), true, std::move(actions));
    } else if (m_controller->isShowingCollectionModal()) {
        CollectionCreationModal::Actions actions;
        actions.onClose = [this] { m_controller->setShowingCollectionModal(false); };
        actions.onCreate = [this](const QString &name, const QString &colorHex) {
            return m_controller->createCollection(name, colorHex);
        };
        // value(0) gives a default entry if there are no choices, where indexing an empty list
        // would be invalid.
        const QString firstColor = CollectionModalPalette::choices(QString()).value(0).hex;
        dialog = new CollectionCreationModal(m_controller->collectionNames(), QString(),
                                             CollectionModalPalette::normalizedHex(firstColor), false,
                                             std::move(actions));
    } else {
        ManageCollectionsModal::Actions actions;
        // An emptied item list is what marks this dialog as closed in the controller;
        // followModal() takes it down in answer to the change.
        actions.onClose = [this] { m_controller->setCollectionAssignmentItems({}); };
        actions.onSave = [this](const QHash<QUuid, bool> &changes) {
            return m_controller->applyCollectionMembership(changes);
        };
        actions.onCreateCollection = [this] { m_controller->openCollectionCreationFromMembership(); };
        auto *manage = new ManageCollectionsModal(m_controller->collectionAssignmentItems(),
                                                  m_controller->categories(), std::move(actions));
        // Adopted before the dialog is presented, so it first appears with the earlier ticks.
        // Collections that have gone are dropped by the model.
        if (!carried.isEmpty())
            manage->model().adoptChanges(carried);
        dialog = manage;
    }
    m_modalLayer->setGeometry(rect());
    m_modalLayer->show();
    // Feedback is raised above the dialog so its messages stay readable, and the setup screen
    // above both.
    m_modalLayer->raise();
    m_feedback->raise();
    if (m_overlay)
        m_overlay->raise();
    // The dialog was created without a parent and is handed to the layer here; a dialog from
    // before is replaced at this point.
    m_modalLayer->present(dialog);
}

void ContentView::followFeedback() {
    m_feedback->setDeletedCount(m_controller->deletedItemCount());
    const DashboardFeedback &feedback = m_controller->feedback();
    // Dereferencing the id relies on visible feedback having one. Without a message the overlay is
    // cleared, while the deleted count above is set in either case.
    if (feedback.isVisible())
        m_feedback->setMessage(DashboardFeedbackOverlay::Message{feedback.message, feedback.isError,
                                                                 *feedback.id, feedback.isRepeated});
    else
        m_feedback->setMessage(std::nullopt);
}

void ContentView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_stack->setGeometry(rect());
    if (m_blurCover->isVisible())
        m_blurCover->setGeometry(rect());
    m_detailsLayer->setGeometry(rect());
    // During a slide the pane is left alone, since the next frame places it using the layer's new
    // size. Otherwise it is put at the new trailing edge here.
    if (m_details && m_detailsSlide->state() != QAbstractAnimation::Running)
        placeDetailsPane(1);
    if (m_settings)
        m_settings->setGeometry(rect());
    m_modalLayer->setGeometry(rect());
    m_feedback->setGeometry(rect());
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The Ctrl+C handler watches the window this view is in, which is known once it is shown.
    if (!m_copyHandler || m_copyWindow != window()) {
        // Also runs when the view has moved to another window, as the old handler would go on
        // watching the former one.
        delete m_copyHandler.data();
        m_copyWindow = window();
        m_copyHandler = new HoveredCardCopyHandler(
            window(),
            [this]() -> HoveredCardCopyHandler::Action {
                // With the details pane open, Ctrl+C copies its item wherever the focus is in the
                // window; otherwise the card under the pointer.
                if (m_details) {
                    // An empty action from the pane falls through to the hovered card. Both are
                    // looked up at the key press, so the handler needn't be rebuilt when panes
                    // come and go.
                    if (HoveredCardCopyHandler::Action action = m_details->commandCopyAction())
                        return action;
                }
                return m_controller->hoveredCardCopyAction();
            },
            this);
    }
    m_controller->handleAppear();
}

void ContentView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_controller->handleDisappear();
}

void ContentView::keyPressEvent(QKeyEvent *event) {
    // Escape that no dialog, pane or field took closes the innermost open thing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // During setup Escape gets the default handling, so it can't close anything behind the
        // setup screen.
        if (m_controller->isSetupShown())
            return QWidget::keyPressEvent(event);
        // The flag makes a details pane closed by Escape disappear without its slide. It is
        // cleared again afterwards in case Escape closed something else, so that a later close by
        // mouse is still animated.
        m_closeDetailsAtOnce = true;
        m_controller->handleExitCommand();
        m_closeDetailsAtOnce = false;
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::dragEnterEvent(QDragEnterEvent *event) {
    // Qt delivers a drop only to a widget that accepted the drag, so both handlers accept whatever
    // is dragged in order for dropEvent() to be reached.
    event->acceptProposedAction();
}

void ContentView::dragMoveEvent(QDragMoveEvent *event) {
    event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent *event) {
    // Cards dropped anywhere but on a collection land back in the grid: the drop only ends the
    // drag, and is reported as not handled.
    m_controller->handleDashboardDrop();
    event->ignore();
}
