#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// How the settings screen's own controls meet assistive technologies: a switch is a check box, a
// two-way choice and an appearance tile a radio button (checked and selected while chosen), the
// stepper a spin box with its value, a pop-up picker a combo box named by its title. Each acts
// through its click, as a mouse would. Installed the first time one of them is made.
namespace SettingsAccessibility {

QAccessibleInterface *create(const QString &className, QObject *object);
void install();

} // namespace SettingsAccessibility
