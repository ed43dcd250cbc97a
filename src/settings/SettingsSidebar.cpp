/*
 * Lays out the settings column and ties it to the controller, which holds the search text, the
 * selected tab and the set of visible tabs. Clicks and edits go to the controller; its signals
 * come back and make showTabs() and showSelection() reread its state. Tab buttons are created once
 * and then shown or hidden. One event filter, installed on the line edit and all the buttons,
 * supplies the keyboard handling.
 */
#include "settings/SettingsSidebar.h"

#include "settings/InAppSettingsController.h"
#include "sidebar/SidebarDivider.h"
#include "sidebar/SidebarItemButton.h"
#include "ui/SidebarSearchField.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsSidebar::SettingsSidebar(InAppSettingsController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller) {
    setFixedWidth(width);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the entries, not to the column that holds them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area, its viewport and the content all stay unfilled, so the background painted
    // by paintEvent() shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *items = new QWidget;
    items->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(items);
    column->setContentsMargins(16, 52, 16, 24);
    column->setSpacing(18);

    m_back = new SidebarItemButton(QStringLiteral("Back to App"), items);
    m_back->setGlyph(QStringLiteral("arrow.left"));
    // Reached by Tab; a click leaves the focus where it was.
    m_back->setFocusPolicy(Qt::TabFocus);
    m_back->installEventFilter(this);
    connect(m_back, &QAbstractButton::clicked, &controller, &InAppSettingsController::backToApp);
    column->addWidget(m_back);

    m_search = new SidebarSearchField(QStringLiteral("Search in settings..."), items);
    m_search->setShowsClearButton(true);
    m_search->setShowsFocusRing(true);
    m_search->lineEdit()->installEventFilter(this);
    m_search->lineEdit()->setAccessibleName(QStringLiteral("Search in settings"));
    column->addItem(SidebarSearchField::layoutItem(m_search));
    connect(m_search, &SidebarSearchField::textEdited, &controller,
            &InAppSettingsController::setSettingsSearchText);
    connect(m_search, &SidebarSearchField::focusChanged, &controller,
            &InAppSettingsController::setSearchFieldFocused);
    // When the change began with typing, the field already holds this text and is not written
    // again; only a change from elsewhere is copied in. The tab list is updated either way.
    connect(&controller, &InAppSettingsController::searchTextChanged, this, [this](const QString &text) {
        if (m_search->text() != text)
            m_search->setText(text);
        showTabs();
    });
    connect(&controller, &InAppSettingsController::searchFieldFocusRequested, this, [this](bool focused) {
        if (focused)
            m_search->focusField();
        else if (m_search->hasFieldFocus())
            m_search->lineEdit()->clearFocus();
    });

    column->addWidget(new SidebarDivider(items));

    auto *tabs = new QWidget(items);
    auto *tabsLayout = new QVBoxLayout(tabs);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(4);
    for (const SettingsTab &tab : SettingsTabs::all()) {
        auto *button = new SidebarItemButton(tab.title, tabs);
        button->setGlyph(tab.icon);
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
        // The lambda outlives the loop, so it captures its own copy of the title.
        const QString title = tab.title;
        connect(button, &QAbstractButton::clicked, &controller,
                [&controller, title] { controller.selectTab(title); });
        tabsLayout->addWidget(button);
        m_tabs.insert(tab.title, button);
        m_tabOrder.append(button);
    }
    column->addWidget(tabs);
    column->addStretch(1);
    m_scroll->setWidget(items);
    // QScrollArea::setWidget() turns autoFillBackground on for the widget it takes, so it has to
    // be switched off again after that call.
    items->setAutoFillBackground(false);

    connect(&controller, &InAppSettingsController::selectedTabChanged, this, &SettingsSidebar::showSelection);
    // The signals report only later changes, so the state the controller already has is applied
    // here.
    showTabs();
    showSelection();
}

QStringList SettingsSidebar::visibleTabTitles() const {
    QStringList titles;
    for (SidebarItemButton *button : m_tabOrder) {
        if (!button->isHidden())
            titles.append(button->title());
    }
    return titles;
}

// Tabs are matched by title, so titles must be unique. The order on screen stays that of
// m_tabOrder, whatever order the controller lists them in.
void SettingsSidebar::showTabs() {
    QSet<QString> visible;
    for (const SettingsTab &tab : m_controller.visibleTabs())
        visible.insert(tab.title);
    for (SidebarItemButton *button : std::as_const(m_tabOrder))
        button->setVisible(visible.contains(button->title()));
}

void SettingsSidebar::showSelection() {
    const QString selected = m_controller.selectedTab();
    for (SidebarItemButton *button : std::as_const(m_tabOrder))
        button->setSelected(button->title() == selected);
}

// Steps over hidden tabs and does not wrap. With the middle one of three tabs hidden, Down on the
// first checks position 1, skips it and focuses position 2; Down there runs off the end and
// returns false.
bool SettingsSidebar::focusNeighbourTab(SidebarItemButton *from, bool next) {
    const qsizetype at = m_tabOrder.indexOf(from);
    for (qsizetype i = at + (next ? 1 : -1); i >= 0 && i < m_tabOrder.size(); i += next ? 1 : -1) {
        if (!m_tabOrder[i]->isHidden()) {
            m_tabOrder[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// Sees events before the watched widget does: returning true consumes the event, while false lets
// the widget handle it as usual.
bool SettingsSidebar::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad bit is ignored because keypad Enter carries it, and on macOS the arrow keys do
    // too.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;

    if (watched == m_search->lineEdit()) {
        if (key->key() != Qt::Key_Escape || !plain)
            return QWidget::eventFilter(watched, event);
        // The field keeps Escape from the window's own use of it, whether it empties anything.
        if (event->type() == QEvent::ShortcutOverride) {
            // Qt sends ShortcutOverride ahead of the key press. Accepting it makes Escape arrive
            // as an ordinary KeyPress, handled just below, instead of triggering a shortcut.
            event->accept();
            return false;
        }
        if (!m_search->text().isEmpty()) {
            // The field is emptied before the controller is told, so a searchTextChanged that
            // follows finds both texts equal and leaves the field alone.
            m_search->setText(QString());
            m_controller.setSettingsSearchText(QString());
        }
        return true;
    }

    auto *button = qobject_cast<SidebarItemButton *>(watched);
    if (!button || event->type() != QEvent::KeyPress || !plain)
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The key is consumed at either end of the list and on the back button too, where it moves
        // nothing; otherwise QAbstractButton's own arrow key navigation would run.
        if (m_tabOrder.contains(button))
            focusNeighbourTab(button, key->key() == Qt::Key_Down);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void SettingsSidebar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(
        rect(), ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}
