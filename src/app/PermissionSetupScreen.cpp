/*
 * Joins the drawn page to the setup progress and the two permission status objects. Values flow
 * one way: a change signal leads to redraw(), which gathers a fresh input and hands it to the
 * page. User actions flow back to the progress, a status object or a settings opener, and the page
 * changes only when one of these reports a change. A timer and the application's return to the
 * foreground trigger new reads, and an event filter keeps the screen as large as its parent.
 */
#include "app/PermissionSetupScreen.h"

#include "app/PermissionSetupPage.h"
#include "platform/desktop/DesktopSettingsOpener.h"
#include "shell/AccessibilityPermission.h"
#include "shell/CaptureNotificationStatus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

using Step = PermissionSetupProgress::Step;

PermissionSetupScreen::PermissionSetupScreen(PermissionSetupProgress &progress,
                                             AccessibilityPermission &accessibility,
                                             CaptureNotificationStatus &notifications, QWidget *parent,
                                             const QIcon &icon)
    : QWidget(parent)
    , m_progress(progress)
    , m_accessibility(&accessibility)
    , m_notifications(&notifications)
    , m_page(new PermissionSetupPage(icon, this))
    , m_poll(new QTimer(this)) {
    setObjectName(QStringLiteral("permission-setup"));
    // Nothing beneath is reachable by the pointer while the screen lies over it.
    setAttribute(Qt::WA_NoMousePropagation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);

    connect(m_page, &PermissionSetupPage::primaryTriggered, this,
            &PermissionSetupScreen::performPrimaryAction);
    // Skip and Back go straight to the progress; the page is redrawn by the stepChanged handler
    // below.
    connect(m_page, &PermissionSetupPage::skipTriggered, &m_progress, &PermissionSetupProgress::advance);
    connect(m_page, &PermissionSetupPage::backTriggered, &m_progress, &PermissionSetupProgress::back);
    connect(m_accessibility, &AccessibilityPermission::refreshed, this, &PermissionSetupScreen::redraw);
    connect(m_notifications, &CaptureNotificationStatus::changed, this, &PermissionSetupScreen::redraw);
    connect(&m_progress, &PermissionSetupProgress::stepChanged, this, [this](Step step) {
        // Drawn before the refresh, so the new step appears at once with the last known values and
        // is drawn again when the status objects report.
        redraw();
        if (step == Step::completed) {
            m_poll->stop();
            return;
        }
        refreshStatuses();
    });
    // Coming back from wherever the user changed a permission reads both again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_progress.step() != Step::completed)
            refreshStatuses();
    });

    m_poll->setInterval(pollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &PermissionSetupScreen::poll);

    // The QWidget constructor has already set the parent, before event() of this class could be
    // called, so the first parent is taken up here.
    followParent();
    redraw();
    // A screen made when the setup is already completed is drawn but neither polls nor refreshes.
    if (m_progress.step() != Step::completed) {
        m_poll->start();
        refreshStatuses();
    }
}

// The openers keep a reference to desktopSettings, so it must outlive the screen. A page the
// desktop cannot open gets no opener, and its button stays hidden.
PermissionSetupScreen *PermissionSetupScreen::create(PermissionSetupProgress &progress,
                                                     AccessibilityPermission &accessibility,
                                                     CaptureNotificationStatus &notifications,
                                                     DesktopSettingsOpener &desktopSettings,
                                                     QWidget *parent) {
    auto *screen = new PermissionSetupScreen(progress, accessibility, notifications, parent);
    using Page = DesktopSettingsOpener::Page;
    const std::pair<SettingsPage, Page> pages[] = {{SettingsPage::accessibility, Page::accessibility},
                                                   {SettingsPage::notifications, Page::notifications}};
    for (const auto &[page, desktopPage] : pages) {
        if (desktopSettings.canOpen(desktopPage))
            screen->setSettingsPageOpener(
                page, [&desktopSettings, desktopPage] { desktopSettings.open(desktopPage); });
    }
    return screen;
}

void PermissionSetupScreen::setSettingsPageOpener(SettingsPage page, std::function<void()> open) {
    (page == SettingsPage::accessibility ? m_openAccessibilitySettings : m_openNotificationSettings) =
        std::move(open);
    // Whether an opener is set is part of the page's input, so the button appears or goes at once.
    // An empty function withdraws it.
    redraw();
}

PermissionSetupPageModel::Input PermissionSetupScreen::pageInput() const {
    return {.step = m_progress.step(),
            .accessibilityGranted = m_accessibility->isGranted(),
            .notificationDelivery = m_notifications->delivery(),
            .isRequesting = m_notifications->isRequesting(),
            .errorMessage = m_notifications->errorMessage(),
            .accessibilitySettingsAvailable = bool(m_openAccessibilitySettings),
            .notificationSettingsAvailable = bool(m_openNotificationSettings)};
}

void PermissionSetupScreen::redraw() {
    m_page->setInput(pageInput());
}

void PermissionSetupScreen::refreshStatuses() {
    m_accessibility->refresh();
    if (m_progress.step() == Step::notifications)
        m_notifications->refresh();
}

// The timer keeps running on the notification step without reading anything, so polling resumes by
// itself when the user goes back.
void PermissionSetupScreen::poll() {
    if (m_progress.step() == Step::accessibility)
        m_accessibility->refresh();
}

void PermissionSetupScreen::performPrimaryAction() {
    using Action = PermissionSetupPageModel::PrimaryAction;
    // The action is worked out from the values of this moment, not from the page last drawn, so a
    // permission granted in between leads to advance instead of the settings.
    switch (PermissionSetupPageModel::primaryAction(pageInput())) {
    case Action::advance:
        m_progress.advance();
        break;
    case Action::complete:
        m_progress.complete();
        break;
    case Action::requestNotifications:
        m_notifications->requestAccess();
        break;
    case Action::openAccessibilitySettings:
        // The model names this action even when no opener is set, and calling an empty
        // std::function throws.
        if (m_openAccessibilitySettings)
            m_openAccessibilitySettings();
        break;
    case Action::openNotificationSettings:
        if (m_openNotificationSettings)
            m_openNotificationSettings();
        break;
    }
}

// Moves the event filter from the old parent to the new one, so resizes of a former parent no
// longer reach this screen. An unchanged parent returns early, and without a parent the geometry
// is left as it was.
void PermissionSetupScreen::followParent() {
    QWidget *parent = parentWidget();
    if (parent == m_followed)
        return;
    if (m_followed)
        m_followed->removeEventFilter(this);
    m_followed = parent;
    if (!parent)
        return;
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    // Puts the screen above the siblings that the new parent already has.
    raise();
}

bool PermissionSetupScreen::event(QEvent *event) {
    // Qt sends this event after the change, so parentWidget() already gives the new parent.
    if (event->type() == QEvent::ParentChange)
        followParent();
    return QWidget::event(event);
}

bool PermissionSetupScreen::eventFilter(QObject *watched, QEvent *event) {
    // The parent's rect starts at 0,0, so a parent resized to 800 by 600 gives the screen exactly
    // that area. The event is not consumed, and the parent still handles its own resize.
    if (watched == m_followed && event->type() == QEvent::Resize)
        setGeometry(m_followed->rect());
    return QWidget::eventFilter(watched, event);
}
