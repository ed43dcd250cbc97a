/*
 * Draws a small ellipsis button whose colour follows its row's highlight, and finds the menu that
 * is open under it. The button keeps no pointer to a menu: openMenu() searches its children at
 * each call, so nothing has to be reset when a menu closes or is deleted.
 */
#include "fastpaste/QuickPasteActionsButton.h"

#include "fastpaste/QuickPasteAccessibility.h"
#include "ui/PointingCursorModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QMenu>

QuickPasteActionsButton::QuickPasteActionsButton(QWidget *parent)
    : PressFeedbackButton(parent) {
    QuickPasteAccessibility::install();
    const QString itemActions = QStringLiteral("Item actions");
    setFixedSize(20, 28);
    // A click must not take the keyboard focus from where the panel has it.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(itemActions);
    setAccessibleName(itemActions);
    PointingCursorModifier::apply(this);
}

void QuickPasteActionsButton::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QMenu *QuickPasteActionsButton::openMenu() const {
    // Closed menus wait for their deletion beside the open one.
    const QList<QMenu *> menus = findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    // Visibility alone tells the open menu from closed ones still awaiting deletion; when none is
    // visible the answer is null, even if such children exist.
    for (QMenu *menu : menus) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

void QuickPasteActionsButton::paintLabel(QPainter &painter, const QRectF &rect) {
    const ThemeColor &color = m_highlighted ? ThemePalette::emphasizedIcon() : ThemePalette::mutedIcon();
    // The glyph is a 16-point square about the centre: in a 20 by 28 rect at the origin the centre
    // is (10, 14), so it starts at (2, 6).
    TintedGlyph::paint(painter, QRectF(rect.center() - QPointF(8, 8), QSizeF(16, 16)),
                       QStringLiteral("Ellipsis"),
                       color.resolved(ThemeEnvironment::shared().colorScheme(this)));
}
