#pragma once

#include <QString>
#include <Qt>

class QWidget;

// What the settings screen's own controls share: how they are readied and when they draw a focus
// ring.
namespace SettingsControls {

// Readies one of the screen's own controls: the system font at this size, medium weight, the
// name assistive technologies read, keyboard focus by click and Tab, and the pointing hand.
void prepareControl(QWidget *control, const QString &accessibleName, int pixelSize = 14);

// Whether a control that just took the keyboard focus draws its focus ring: after keyboard
// navigation, not after a click or a search result's reveal (which outlines it instead); a window
// or pop-up handing the focus back keeps what was shown before.
bool showsFocusRing(Qt::FocusReason reason, bool shownBefore);

} // namespace SettingsControls
