/*
 * Draws a small box with three states and passes clicks on. A click runs the empty
 * nextCheckState() and then emits clicked, which is connected to toggleRequested(). The answer
 * comes back through setState(), where m_state is written, mirrored into Qt's checked flag,
 * reported to assistive technologies and repainted.
 */
#include "cards/CollectionMembershipCheckbox.h"

#include "cards/CollectionMembershipCheckboxAccessible.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QAccessible>
#include <QPainter>

CollectionMembershipCheckbox::CollectionMembershipCheckbox(const QString &title, QWidget *parent)
    : PointingHandButton(parent) {
    // Before anything here tells assistive technologies about the box.
    CollectionMembershipCheckboxAccessible::install();
    // Needed for setChecked() in setState(), which a button that is not checkable ignores.
    setCheckable(true);
    // An auto-default button in a dialog would react to Return while it has the focus.
    setAutoDefault(false);
    setFixedSize(boxSize, boxSize);
    setAccessibleName(title);
    // Tab reaches the box, but a click does not take the focus from another field.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &CollectionMembershipCheckbox::toggleRequested);
}

void CollectionMembershipCheckbox::setState(CollectionMembershipState state) {
    if (state == m_state)
        return;
    m_state = state;
    // Qt's flag has two values, so a mixed box counts as unchecked here and m_state holds the
    // difference. setChecked() emits toggled, not clicked, so this does not come back as another
    // toggleRequested().
    setChecked(state == CollectionMembershipState::all);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // The flags name what may have changed, not the new values; those are read from the
        // accessible's state(), which is why m_state is already set at this point.
        changed.checked = true;
        changed.checkStateMixed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void CollectionMembershipCheckbox::nextCheckState() {
    // The owner sets the next state from its draft.
}

bool CollectionMembershipCheckbox::hitButton(const QPoint &pos) const {
    return rect().contains(pos);
}

void CollectionMembershipCheckbox::paintButton(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    // Insets by half a pixel so that a 1-pixel pen centred on the edge covers whole pixels: the
    // edges lie at 0.5 and 15.5.
    const QRectF box(0.5, 0.5, boxSize - 1, boxSize - 1);
    const SurfaceShape shape = SurfaceShape::roundedRectangle(4);
    if (!isEnabled())
        painter.setOpacity(0.45);
    if (m_state == CollectionMembershipState::none) {
        painter.fillPath(shape.path(box), ThemePalette::controlBackground().resolved(scheme));
        painter.setPen(QPen(ThemePalette::mutedIcon().resolved(scheme), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.path(box));
    } else {
        painter.fillPath(shape.path(box), ThemePalette::accent().resolved(scheme));
        if (m_state == CollectionMembershipState::all) {
            TintedGlyph::paint(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), QStringLiteral("Done"),
                               Qt::white);
        } else {
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            // The mixed dash runs from x = 4.5 to 11.5 at y = 8; the round caps add one pixel at
            // both ends.
            painter.drawLine(QPointF(4.5, boxSize / 2.0), QPointF(boxSize - 4.5, boxSize / 2.0));
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.path(box, -1));
    }
}
