/*
 * Lays out the settings screen, a sidebar beside a stack of scroll areas, and keeps it in step
 * with one InAppSettingsController. Pages are built when first shown and then kept, while the
 * search results have a stack entry of their own. A changed tab or search text switches the stack
 * at once through showCurrent(), whereas scrolling, outlining and focusing a found setting wait
 * one turn of the event loop so that the page has its geometry. With a history container and its
 * clearing at hand, a StoragePageController drives the confirmation, the alert and the scroll to a
 * result line through followStorage().
 */
#include "settings/InAppSettingsView.h"

#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/settings/UserDefaults.h"
#include "settings/AboutSettingsPage.h"
#include "settings/ApplicationPickerDialog.h"
#include "settings/ClipboardSettingsPage.h"
#include "settings/FastPasteSettingsPage.h"
#include "settings/GeneralSettingsPage.h"
#include "settings/InAppSettingsController.h"
#include "settings/OperationProgressDialog.h"
#include "settings/PrivacySettingsPage.h"
#include "settings/SettingsAlertDialog.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsRevealOverlay.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSearchResultsPage.h"
#include "settings/SettingsSidebar.h"
#include "settings/ShortcutsSettingsPage.h"
#include "settings/StorageFilePanels.h"
#include "settings/StoragePageController.h"
#include "settings/StorageSettingsPage.h"
#include "settings/SyncSettingsPage.h"
#include "sidebar/SidebarHistoryCounts.h"
#include "sidebar/SidebarItemButton.h"
#include "ui/DashboardSurface.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The defaults the dashboard leaves to the screen.
InAppSettingsServices completed(InAppSettingsServices services, QWidget *screen) {
    // Only empty members are filled, so whatever the caller supplied is kept.
    if (!services.openUrl)
        services.openUrl = &InAppSettingsView::openUrlOnDesktop;
    if (!services.announce) {
        // The function is stored in the services and can be copied on, so it may outlive the
        // screen. The QPointer turns null when the widget is destroyed and the call then does
        // nothing.
        const QPointer<QWidget> self(screen);
        services.announce = [self](const QString &text) {
            if (!self)
                return;
            // The text has to be in place before the event goes out, since the event only says
            // that the description changed and the listener then reads it from the widget.
            self->setAccessibleDescription(text);
            QAccessibleEvent event(self, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        };
    }
    if (!services.chooseApplication) {
        // Taken before the chooser is set, so the copy holds an empty chooser and not itself. It
        // copies the service pointers only: the objects behind them must live as long as this
        // function can be called.
        const InAppSettingsServices copy = services;
        services.chooseApplication = [copy](QWidget *parent) {
            return InAppSettingsView::askForApplication(copy, parent);
        };
    }
    return services;
}

} // namespace

InAppSettingsView::InAppSettingsView(InAppSettingsServices services, std::function<void()> onBackToApp,
                                     QWidget *parent)
    : QWidget(parent) {
    // Comes first because everything below, the storage controller as well as the settings
    // controller, takes its services from this completed set.
    services = completed(std::move(services), this);
    // The storage state lives as long as the screen, whichever page is shown.
    if (services.container && services.clearing) {
        // The services carry plain pointers, so the defaults need an owner here: the file panels
        // belong to m_ownFilePanels, the progress dialog to this widget as its parent.
        if (!services.filePanels) {
            m_ownFilePanels = std::make_unique<FileDialogStorageFilePanels>(this);
            services.filePanels = m_ownFilePanels.get();
        }
        if (!services.operationProgress) {
            m_progressDialog = new OperationProgressDialog(this);
            services.operationProgress = m_progressDialog;
        }
        // Without both a container and a clearing, m_storage stays null and the Storage page is
        // built with that null. followStorage() is connected only here, so it and the dialogs it
        // opens can count on m_storage.
        m_storage = std::make_unique<StoragePageController>(*services.container, *services.clearing,
                                                            *services.filePanels, *services.operationProgress,
                                                            services.enforceStorageBudget);
        connect(m_storage.get(), &StoragePageController::changed, this, &InAppSettingsView::followStorage);
    }
    // The services are moved away here: nothing after this line may read the local ones.
    m_controller = new InAppSettingsController(std::move(services), std::move(onBackToApp), this);
    // A tab asked for before the screen opened wins over General, before any page is built.
    m_controller->handleAppear();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new SettingsSidebar(*m_controller, this);
    row->addWidget(m_sidebar);

    auto *column = new DashboardSurface(this);
    column->setBackground(ThemePalette::panelBackground());
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(column);
    m_stack->setAutoFillBackground(false);
    columnLayout->addWidget(m_stack);
    // The stretch of 1 gives the column all the width the sidebar leaves.
    row->addWidget(column, 1);

    m_results = new SettingsSearchResultsPage(*m_controller);
    m_resultsScroll = wrap(m_results);
    m_stack->addWidget(m_resultsScroll);

    // These two switch the page directly, while the next two only schedule a reveal. Whichever
    // signal of one action comes first, the right page is therefore current before anything is
    // scrolled.
    connect(m_controller, &InAppSettingsController::selectedTabChanged, this,
            &InAppSettingsView::showCurrent);
    connect(m_controller, &InAppSettingsController::searchTextChanged, this, &InAppSettingsView::showCurrent);
    connect(m_controller, &InAppSettingsController::navigationRequested, this,
            [this](const QString &destination) {
                // A second destination before the reveal has run replaces the first.
                m_pendingDestination = destination;
                scheduleReveal();
            });
    connect(m_controller, &InAppSettingsController::highlightChanged, this,
            &InAppSettingsView::scheduleReveal);
    connect(m_controller, &InAppSettingsController::searchRequestChanged, this, [this] {
        // Hidden pages are told as well. A page built later gets the current request in
        // ensurePage().
        for (SettingsPage *page : std::as_const(m_pages))
            page->targets().followRequest(m_controller->searchRequest());
    });
    // Wherever the focus comes from (Tab, a search result, a screen reader), the control it
    // reaches comes into view, also when it lies in another column than the one it left.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { bringFocusIntoView(now); });
    // Coming back to the application reads the system's state again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_controller->handleAppDidBecomeActive();
    });
    // Shows the first page, and also takes up a tab chosen in handleAppear(), whose signal came
    // before the connections above existed.
    showCurrent();
}

InAppSettingsView::~InAppSettingsView() = default;

QAbstractButton *InAppSettingsView::backButton() const {
    return m_sidebar->backButton();
}

bool InAppSettingsView::isShowingSearchResults() const {
    // Answers from the stack, so it tells what is on screen and changes only once showCurrent()
    // has run.
    return m_stack->currentWidget() == m_resultsScroll;
}

SettingsPage *InAppSettingsView::shownPage() const {
    // Null while the results show and for a page not built yet, so callers must check.
    return isShowingSearchResults() ? nullptr : m_pages.value(m_controller->shownPageTitle());
}

QScrollArea *InAppSettingsView::shownScrollArea() const {
    // The cast holds because every widget put into the stack comes from wrap().
    return static_cast<QScrollArea *>(m_stack->currentWidget());
}

QScrollArea *InAppSettingsView::wrap(QWidget *content) {
    return new SettingsScrollArea(content, m_stack);
}

SettingsPage *InAppSettingsView::ensurePage(const QString &title) {
    // One page per title for the life of the screen, so its scroll position outlasts a change of
    // tab.
    if (SettingsPage *existing = m_pages.value(title))
        return existing;
    InAppSettingsController &controller = *m_controller;
    SettingsPage *page = nullptr;
    // The titles must equal those shownPageTitle() returns. One without a branch here, as
    // "General" itself, ends in the last branch, so a new tab needs its own branch or it shows the
    // General page.
    if (title == QLatin1String("Clipboard"))
        page = new ClipboardSettingsPage(controller);
    else if (title == QLatin1String("Fast Paste"))
        page = new FastPasteSettingsPage(controller);
    else if (title == QLatin1String("Shortcuts"))
        page = new ShortcutsSettingsPage(controller);
    else if (title == SettingsTab::syncTitle())
        page = new SyncSettingsPage(controller);
    else if (title == SettingsTab::storageTitle())
        page = new StorageSettingsPage(controller, m_storage.get());
    else if (title == QLatin1String("Privacy"))
        page = new PrivacySettingsPage(controller);
    else if (title == QLatin1String("About"))
        page = new AboutSettingsPage(controller);
    else
        page = new GeneralSettingsPage(controller);
    // A request may be older than the page, and the searchRequestChanged handler reaches only
    // pages already built.
    page->targets().followRequest(controller.searchRequest());
    QScrollArea *scroll = wrap(page);
    m_stack->addWidget(scroll);
    // Both maps are filled together under the same title; showCurrent() relies on finding a scroll
    // area for each page.
    m_pages.insert(title, page);
    m_scrolls.insert(title, scroll);
    return page;
}

void InAppSettingsView::showCurrent() {
    if (m_controller->isShowingSearchResults()) {
        // Refreshed before it is raised, and on every change of the text, so the list matches the
        // current search.
        m_results->refresh();
        m_stack->setCurrentWidget(m_resultsScroll);
        return;
    }
    const QString title = m_controller->shownPageTitle();
    ensurePage(title);
    m_stack->setCurrentWidget(m_scrolls.value(title));
}

void InAppSettingsView::scheduleReveal() {
    // After the page of the new tab has laid out: one turn of the event loop.
    if (m_revealScheduled)
        return;
    // Several signals in one turn, such as a navigation and a highlight, lead to a single
    // applyReveal().
    m_revealScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a signal raised during the reveal can schedule another.
        m_revealScheduled = false;
        applyReveal();
    });
}

void InAppSettingsView::applyReveal() {
    SettingsPage *page = shownPage();
    QScrollArea *scroll = shownScrollArea();
    if (page && scroll) {
        // Positions are read below, so pending layouts are carried out now: first the scrolled
        // content, which sizes the page, then the page's own rows.
        scroll->widget()->layout()->activate();
        page->layout()->activate();
    }
    if (!m_pendingDestination.isEmpty() && page) {
        if (QWidget *target = page->targets().scrollTarget(m_pendingDestination)) {
            // Puts the target's middle at the viewport's middle, within the bar's range. A target
            // at y 900 with height 40 has its centre at 920; in a viewport 600 high that asks for
            // 620, and a bar ending at 500 stops at 500.
            const int centre = target->mapTo(page, QPoint(0, target->height() / 2)).y();
            QScrollBar *bar = scroll->verticalScrollBar();
            bar->setValue(
                std::clamp(centre - scroll->viewport()->height() / 2, bar->minimum(), bar->maximum()));
        }
    }
    // Dropped even when no target was found, or a later highlight change would scroll to the old
    // place.
    m_pendingDestination.clear();

    const std::optional<SettingsSearchRequest> highlight = m_controller->highlightedRequest();
    // Goes through all built pages, not just the shown one: the others get an empty list, which
    // takes away an outline left from before. The same happens everywhere once the highlight has
    // ended.
    for (SettingsPage *built : std::as_const(m_pages)) {
        QList<QWidget *> outlined;
        if (highlight && built == page) {
            for (const SettingsSearchTargets::Target &target : built->targets().matching(highlight->title))
                outlined.append(target.widget);
        }
        built->revealOverlay()->setOutlined(outlined);
    }
    // Focus comes after the scroll, because the focus change itself runs bringFocusIntoView(),
    // which has little left to move once the target is centred.
    if (highlight && page)
        page->targets().focusTargets(*highlight);
}

void InAppSettingsView::followStorage() {
    // Runs on every storage change, so an open confirmation is left alone and not presented again
    // for the same pending action.
    if (m_storage->pendingStorageAction()) {
        if (!m_confirmation || !m_confirmation->isVisible())
            presentClearHistoryDialog();
    } else if (m_confirmation) {
        m_confirmation->withdraw();
    }

    // An open alert is presented again only when its text differs from the current message.
    if (const std::optional<QString> &message = m_storage->operationMessage()) {
        if (!m_alert || !m_alert->isVisible() || m_alert->messageText() != *message)
            presentOperationAlert(*message);
    } else if (m_alert) {
        m_alert->withdraw();
    }

    // Each new result line is brought into view; a line going away moves nothing.
    const std::optional<SettingsFeedback> feedback = m_storage->storageFeedback();
    // An unchanged line does not scroll again when something else in the storage state changes.
    // The empty state is remembered too, so the same line coming back after it was cleared counts
    // as new.
    if (feedback != m_shownStorageFeedback) {
        m_shownStorageFeedback = feedback;
        if (feedback) {
            // Once the line has laid out.
            QTimer::singleShot(0, this, &InAppSettingsView::scrollToStorageFeedback);
        }
    }
}

void InAppSettingsView::presentClearHistoryDialog() {
    // The dialog is made and connected once and then reused; connecting at each presentation would
    // run the action several times for one answer.
    if (!m_confirmation) {
        m_confirmation = new SettingsAlertDialog(this);
        connect(m_confirmation, &SettingsAlertDialog::chosen, this, [this](int index) {
            // The index is the button's place in the list given to present() below: 0 cancels, 1
            // clears the history. Reordering that list means changing this test.
            if (index == 1)
                m_storage->confirmClearHistory();
            else
                m_storage->requestStorageAction(std::nullopt);
        });
        connect(m_confirmation, &SettingsAlertDialog::dismissed, this,
                [this] { m_storage->dismissConfirmation(); });
    }
    m_confirmation->present(
        StoragePageModel::clearDialogTitle(), StoragePageModel::clearDialogMessage(),
        {{StoragePageModel::clearDialogCancelText(), SettingsAlertDialog::Role::cancel},
         {StoragePageModel::clearDialogConfirmText(), SettingsAlertDialog::Role::destructive}});
}

void InAppSettingsView::presentOperationAlert(const QString &message) {
    if (!m_alert) {
        m_alert = new SettingsAlertDialog(this);
        // With a single button the index does not matter, and closing the alert in another way
        // ends the same.
        connect(m_alert, &SettingsAlertDialog::chosen, this, [this] { m_storage->dismissOperationAlert(); });
        connect(m_alert, &SettingsAlertDialog::dismissed, this,
                [this] { m_storage->dismissOperationAlert(); });
    }
    m_alert->present(StoragePageModel::operationAlertTitle(), message,
                     {{StoragePageModel::operationAlertButtonText(), SettingsAlertDialog::Role::plain}});
}

void InAppSettingsView::scrollToStorageFeedback() {
    // Found by title and not through the current page, since another tab may have been chosen by
    // the time the timer fires. Both are null if the Storage page has not been opened.
    auto *page = qobject_cast<StorageSettingsPage *>(m_pages.value(SettingsTab::storageTitle()));
    QScrollArea *scroll = m_scrolls.value(SettingsTab::storageTitle());
    if (!page || !scroll || !page->feedbackRow() || !page->feedbackRow()->isVisibleTo(page))
        return;
    // The page at its new height now, not after its scroll area hears of it.
    QWidget *content = scroll->widget();
    content->layout()->activate();
    const int width = scroll->viewport()->width();
    // Wrapped text makes the height depend on the width, so the height is asked for at the
    // viewport's width where the layout supports that.
    const int needed =
        content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // At least the viewport's height, so short content still fills the area. The resize also lets
    // the scroll area update the bar's range, which the clamp below depends on.
    content->resize(width, std::max(needed, scroll->viewport()->height()));
    // The line at the bottom of the visible area, with the page's own margin under it rather than
    // against the edge.
    QWidget *row = page->feedbackRow();
    // With the row's lower edge at 1180 and a bottom margin of 20 this is 1200; a viewport 700
    // high then scrolls to 500.
    const int bottom = row->mapTo(page, QPoint(0, row->height())).y() + SettingsPage::framePadding.bottom();
    QScrollBar *bar = scroll->verticalScrollBar();
    bar->setValue(std::clamp(bottom - scroll->viewport()->height(), bar->minimum(), bar->maximum()));
}

void InAppSettingsView::focusSelectedTab() {
    // While searching, the sidebar offers only tabs with results, so the selected one may be
    // hidden; the back button takes the focus instead.
    SidebarItemButton *tab = m_sidebar->tabButton(m_controller->selectedTab());
    if (tab && tab->isVisibleTo(this))
        tab->setFocus(Qt::ShortcutFocusReason);
    else
        m_sidebar->backButton()->setFocus(Qt::ShortcutFocusReason);
}

void InAppSettingsView::bringFocusIntoView(QWidget *focused) {
    // A press of the mouse focuses what lies under the pointer: the page stays where it is, so the
    // release lands on the control that was pressed.
    if (!focused || !isAncestorOf(focused) || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // Walks up through every holder, so with nested scroll areas the inner one scrolls first and
    // then those around it.
    for (QWidget *holder = focused->parentWidget(); holder && holder != this;
         holder = holder->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(holder))
            scroll->ensureWidgetVisible(focused);
    }
}

void InAppSettingsView::paintEvent(QPaintEvent *) {
    // The colour is resolved at each paint, so a change of colour scheme needs no more than a
    // repaint.
    QPainter(this).fillRect(
        rect(), ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

bool InAppSettingsView::openUrlOnDesktop(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

std::optional<QString> InAppSettingsView::askForApplication(const InAppSettingsServices &services,
                                                            QWidget *parent) {
    // Stays empty without a context or when the fetch fails; the picker then opens without names
    // from the history.
    QStringList historyNames;
    if (services.context) {
        if (const auto counts = SidebarHistoryCounts::fetch(*services.context))
            historyNames = counts->applicationNames();
    }
    const QVector<DesktopEntry> entries =
        services.applications ? services.applications->entries() : QVector<DesktopEntry>();
    const QStringList ignored =
        services.settings ? services.settings->value(SettingsKeys::ignoredApps) : QStringList();
    ApplicationPickerDialog dialog(ApplicationPickerModel(entries, historyNames, ignored), services.icons,
                                   parent);
    // Blocks in its own event loop until the user answers. Cancelling gives no name, which is
    // different from an empty one.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenName();
}
