#include "settings/SettingsControls.h"

#include "ui/PointingCursorModifier.h"

#include <QWidget>

namespace SettingsControls {

void prepareControl(QWidget *control, const QString &accessibleName, int pixelSize) {
    QFont font = control->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    control->setFont(font);
    control->setAccessibleName(accessibleName);
    control->setFocusPolicy(Qt::StrongFocus);
    PointingCursorModifier::apply(control);
}

bool showsFocusRing(Qt::FocusReason reason, bool shownBefore) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return shownBefore;
    default:
        return false;
    }
}

} // namespace SettingsControls
