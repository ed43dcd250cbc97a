#include "cards/CardMenuButton.h"

#include "cards/KestrovaCardView.h"
#include "ui/ThemeEnvironment.h"
#include "ui/TintedGlyph.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

CardMenuButton::CardMenuButton(QWidget *parent)
    : PointingHandButton(parent) {
    setFlat(true);
    setAutoDefault(false);
    // The card is reached from the keyboard through the grid and its menu key, not button by button.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Item actions"));
    setAccessibleName(QStringLiteral("Item actions"));
}

void CardMenuButton::setLook(const QRectF &glyphRect, qreal opacity) {
    if (glyphRect == m_glyph && opacity == m_opacity)
        return;
    m_glyph = glyphRect;
    m_opacity = opacity;
    update();
}

void CardMenuButton::paintButton(QPainter &painter) {
    // Only the glyph: no bezel, no focus ring.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    TintedGlyph::paint(painter, m_glyph, QStringLiteral("EllipsisVertical"),
                       KestrovaCardView::menuTintColor(ThemeEnvironment::shared().colorScheme(this), true));
}

QIcon CardMenuButton::menuImage(const QString &name, const QColor &color) {
    if (name.isEmpty() || !TintedGlyph::exists(name))
        return QIcon();
    QIcon icon;
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(TintedGlyph::pixmap(name, 16, color, ratio));
    return icon;
}

QMenu *CardMenuButton::buildMenu(const CardMenuModel::State &state, Handler handler, QWidget *parent) {
    auto *menu = new QMenu(parent);
    // Gone once it closes, however it closes (an entry chosen, Escape, a click elsewhere); an
    // entry's trigger still runs first, since it comes in the same turn.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    const QColor ink = menu->palette().color(QPalette::Active, QPalette::WindowText);
    for (const CardMenuModel::Entry &entry : CardMenuModel::entries(state)) {
        if (entry.action == CardMenuModel::Action::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(menuImage(entry.iconName, ink), entry.title);
        action->setEnabled(entry.enabled);
        action->setIconVisibleInMenu(true);
        QObject::connect(action, &QAction::triggered, menu, [entry, handler] { run(entry, handler); });
    }
    return menu;
}

void CardMenuButton::run(const CardMenuModel::Entry &entry, const Handler &handler) {
    if (!handler || !entry.enabled || entry.action == CardMenuModel::Action::separator)
        return;
    if (!entry.deferred) {
        handler(entry.action);
        return;
    }
    const CardMenuModel::Action action = entry.action;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler, action] { handler(action); }, Qt::QueuedConnection);
}
