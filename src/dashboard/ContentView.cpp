#include "dashboard/ContentView.h"

#include "app/ShellNotifications.h"
#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "settings/SettingsKeys.h"
#include "ui/DashboardSurface.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QLocale>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window's own background behind the panels.
class WindowBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(
            rect(), ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

// A panel with a centred title and message under it.
QWidget *makeMessagePage(ThemedTextLine *&title, ThemedTextLine *&message, const QString &titleText,
                         const QString &messageText) {
    auto *page = new WindowBackdrop;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new DashboardSurface(page);
    panel->setBackground(ThemePalette::panelBackground());
    outer->addWidget(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(6);
    column->addStretch();
    title = new ThemedTextLine(titleText, ThemePalette::primaryText(), 17, QFont::DemiBold, panel);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    message = new ThemedTextLine(messageText, ThemePalette::secondaryText(), 13, QFont::Normal, panel);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    column->addStretch();
    return page;
}

} // namespace

ContentView::ContentView(PermissionSetupProgress &permissionSetup, ModelContext &context,
                         UserDefaults &defaults, ShellNotifications &notifications,
                         PermissionOverlayFactory permissionOverlay, QWidget *parent)
    : QWidget(parent)
    , m_permissionSetup(permissionSetup)
    , m_context(context)
    , m_defaults(defaults)
    , m_permissionOverlay(std::move(permissionOverlay)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_historyPage = makeMessagePage(m_title, m_message, QString(), QString());
    m_pages->addWidget(m_historyPage);
    ThemedTextLine *settingsTitle = nullptr;
    ThemedTextLine *settingsMessage = nullptr;
    m_settingsPage = makeMessagePage(settingsTitle, settingsMessage, QStringLiteral("Settings"), QString());
    m_pages->addWidget(m_settingsPage);

    connect(&notifications, &ShellNotifications::switchToSettingsTab, this, &ContentView::showSettings);
    connect(&m_permissionSetup, &PermissionSetupProgress::stepChanged, this,
            &ContentView::followPermissionSetup);
    connect(&m_context, &ModelContext::didSave, this, [this] {
        m_stale = true;
        if (isVisible())
            scheduleRefresh();
    });
    connect(&m_context, &ModelContext::didRollback, this, [this] {
        m_stale = true;
        if (isVisible())
            scheduleRefresh();
    });
    followPermissionSetup();
    refresh();
}

QString ContentView::emptyMessage(bool autoSaveClipboard) {
    return QStringLiteral("Copy something to start your clipboard history.") +
           (autoSaveClipboard ? QStringLiteral(" Kestrova saves it here automatically.")
                              : QStringLiteral(" Then choose Save to Kestrova in the notification."));
}

void ContentView::refresh() {
    m_refreshScheduled = false;
    m_stale = false;
    // A count by the store: no item is loaded.
    const auto count = m_context.fetchCount(FetchDescriptor<Item>(Predicate::isNull(Item::DeletedAt)));
    if (!count) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(count.error(), "fetch");
        return;
    }
    if (*count == 0) {
        const QVariant autoSave = m_defaults.object(SettingsKeys::autoSaveClipboard);
        m_title->setText(QStringLiteral("No items yet"));
        m_message->setText(emptyMessage(!autoSave.isValid() || autoSave.toBool()));
    } else {
        m_title->setText(*count == 1 ? QStringLiteral("1 item")
                                     : QStringLiteral("%1 items").arg(QLocale().toString(*count)));
        m_message->setText(QStringLiteral("in your clipboard history"));
    }
}

void ContentView::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refresh();
    });
}

void ContentView::followPermissionSetup() {
    const bool blocked = m_permissionSetup.step() != PermissionSetupProgress::Step::completed;
    if (blocked && !m_overlay && m_permissionOverlay) {
        m_overlay = m_permissionOverlay(m_permissionSetup, this);
        if (m_overlay) {
            m_overlay->setParent(this);
            m_overlay->setGeometry(rect());
            m_overlay->raise();
            m_overlay->show();
        }
    } else if (!blocked && m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    // Nothing beneath the setup screen takes the keyboard or the pointer.
    m_pages->setEnabled(!blocked);
    if (blocked && m_overlay)
        m_overlay->setFocus();
}

bool ContentView::isDashboardInteractionBlocked() const {
    return !m_pages->isEnabled();
}

void ContentView::showSettings() {
    m_pages->setCurrentWidget(m_settingsPage);
}

bool ContentView::isShowingSettings() const {
    return m_pages->currentWidget() == m_settingsPage;
}

QString ContentView::historyTitle() const {
    return m_title->text();
}

QString ContentView::historyMessage() const {
    return m_message->text();
}

void ContentView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_stale)
        scheduleRefresh();
}
