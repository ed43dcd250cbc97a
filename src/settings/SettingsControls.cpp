/*
 * Gives a control its font, accessible name, focus policy and cursor in one call, and passes the
 * focus ring decision on to KeyboardFocusRing.
 */
#include "settings/SettingsControls.h"

#include "ui/KeyboardFocusRing.h"
#include "ui/PointingCursorModifier.h"

#include <QWidget>

namespace SettingsControls {

void prepareControl(QWidget *control, const QString &accessibleName, int pixelSize) {
    // Changes a copy of the control's current font, so the family and other attributes stay.
    QFont font = control->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    control->setFont(font);
    control->setAccessibleName(accessibleName);
    control->setFocusPolicy(Qt::StrongFocus);
    PointingCursorModifier::apply(control);
}

bool showsFocusRing(Qt::FocusReason reason, bool shownBefore) {
    return KeyboardFocusRing::showsAfter(reason, shownBefore);
}

} // namespace SettingsControls
