#include "cards/CollectionMembershipCheckbox.h"

#include "ui/PointingCursorModifier.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QPainter>

CollectionMembershipCheckbox::CollectionMembershipCheckbox(const QString &title, QWidget *parent)
    : QCheckBox(parent) {
    setTristate(true);
    setFixedSize(boxSize, boxSize);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    PointingCursorModifier::apply(this);
    connect(this, &QAbstractButton::clicked, this, &CollectionMembershipCheckbox::toggleRequested);
}

CollectionMembershipState CollectionMembershipCheckbox::state() const {
    switch (checkState()) {
    case Qt::Checked:
        return CollectionMembershipState::all;
    case Qt::PartiallyChecked:
        return CollectionMembershipState::some;
    default:
        return CollectionMembershipState::none;
    }
}

void CollectionMembershipCheckbox::setState(CollectionMembershipState state) {
    switch (state) {
    case CollectionMembershipState::all:
        setCheckState(Qt::Checked);
        break;
    case CollectionMembershipState::some:
        setCheckState(Qt::PartiallyChecked);
        break;
    case CollectionMembershipState::none:
        setCheckState(Qt::Unchecked);
        break;
    }
}

void CollectionMembershipCheckbox::nextCheckState() {
    // The owner sets the next state from its draft.
}

bool CollectionMembershipCheckbox::hitButton(const QPoint &pos) const {
    return rect().contains(pos);
}

void CollectionMembershipCheckbox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF box(0.5, 0.5, boxSize - 1, boxSize - 1);
    const SurfaceShape shape = SurfaceShape::roundedRectangle(4);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const Qt::CheckState shown = checkState();
    if (shown == Qt::Unchecked) {
        painter.fillPath(shape.path(box), ThemePalette::controlBackground().resolved(scheme));
        painter.setPen(QPen(ThemePalette::mutedIcon().resolved(scheme), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.path(box));
    } else {
        painter.fillPath(shape.path(box), ThemePalette::accent().resolved(scheme));
        if (shown == Qt::Checked) {
            TintedGlyph::paint(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), QStringLiteral("Done"),
                               Qt::white);
        } else {
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(4.5, boxSize / 2.0), QPointF(boxSize - 4.5, boxSize / 2.0));
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.path(box, -1));
    }
}
