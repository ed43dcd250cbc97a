/*
 * Turns a click into a popup menu and a menu choice into a signal plus an optional callback.
 * showMenu() builds a new menu through makeMenu() each time, each entry leads to choose(), and
 * choose() defers the work to the event loop. The callbacks are looked up only when that deferred
 * step runs.
 */
#include "cards/CollectionRowMenuButton.h"

#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QMenu>
#include <QPainter>
#include <QTimer>

CollectionRowMenuButton::CollectionRowMenuButton(Actions actions, const ThemeColor &tint, QWidget *parent)
    : PointingHandButton(parent)
    , m_actions(std::move(actions))
    , m_tint(tint) {
    setToolTip(QStringLiteral("Collection actions"));
    setAccessibleName(QStringLiteral("Collection actions"));
    // Reachable by the Tab key, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, &CollectionRowMenuButton::showMenu);
}

void CollectionRowMenuButton::setTintColor(const ThemeColor &tint) {
    m_tint = tint;
    update();
}

QMenu *CollectionRowMenuButton::makeMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    // Icons are tinted once, when the menu is built; a fresh menu per opening picks up the palette
    // of that moment.
    const QColor iconColor = menu->palette().color(QPalette::Text);
    const auto add = [&](const QString &title, const QString &glyph, Choice choice) {
        QAction *action = menu->addAction(title);
        // Every entry stays enabled and has no shortcut; a missing glyph leaves it without icon.
        if (TintedGlyph::exists(glyph)) {
            QIcon icon;
            // One pixmap each for normal and double-density screens, from which QIcon picks.
            for (const qreal ratio : {1.0, 2.0})
                icon.addPixmap(TintedGlyph::pixmap(glyph, glyphSize, iconColor, ratio));
            action->setIcon(icon);
        }
        // With the button as context object, the connection ends with it, even if the menu has
        // another parent and lives longer.
        connect(action, &QAction::triggered, this, [this, choice] { choose(choice); });
    };
    add(QStringLiteral("Edit"), QStringLiteral("Edit"), Choice::edit);
    add(QStringLiteral("Duplicate"), QStringLiteral("copy"), Choice::duplicate);
    menu->addSeparator();
    add(QStringLiteral("Delete"), QStringLiteral("Delete"), Choice::remove);
    return menu;
}

void CollectionRowMenuButton::showMenu() {
    if (m_menu)
        m_menu->close();
    QMenu *menu = makeMenu(this);
    // The menu is a child of the button, so without this attribute closed menus would pile up
    // until the button goes. m_menu is a QPointer and turns null when the menu is deleted.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // Left edges line up; a button 24 high puts the menu's top 28 below the button's own top.
    menu->popup(mapToGlobal(QPoint(0, height() + menuGap)));
}

// The button is the timer's context, so if it is destroyed before that turn, neither the signal
// nor the callback runs.
void CollectionRowMenuButton::choose(Choice choice) {
    // One turn of the event loop later: the menu has closed and its event handling is over before
    // the owner acts.
    QTimer::singleShot(0, this, [this, choice] {
        switch (choice) {
        case Choice::edit:
            Q_EMIT editRequested();
            if (m_actions.onEdit)
                m_actions.onEdit();
            break;
        case Choice::duplicate:
            Q_EMIT duplicateRequested();
            if (m_actions.onDuplicate)
                m_actions.onDuplicate();
            break;
        case Choice::remove:
            Q_EMIT deleteRequested();
            if (m_actions.onDelete)
                m_actions.onDelete();
            break;
        }
    });
}

void CollectionRowMenuButton::paintButton(QPainter &painter) {
    // Only the glyph: no bezel, no focus ring.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(this->rect());
    // Centres the glyph: in a 24 by 24 button it starts at (4, 4).
    const QRectF glyph(rect.center() - QPointF(glyphSize / 2.0, glyphSize / 2.0),
                       QSizeF(glyphSize, glyphSize));
    TintedGlyph::paint(painter, glyph, QStringLiteral("EllipsisVertical"),
                       m_tint.resolved(ThemeEnvironment::shared().colorScheme(this)));
}
