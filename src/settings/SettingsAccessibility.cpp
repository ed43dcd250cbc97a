/*
 * Supplies Qt with accessible interfaces for the settings controls. install() registers create(),
 * which Qt then calls with a class name and the object to describe. The name selects the branch,
 * and a cast confirms the type before an interface is built around the object.
 */
#include "settings/SettingsAccessibility.h"

#include "settings/SettingsPopUpPicker.h"
#include "settings/SettingsPopUpPickerAccessible.h"
#include "settings/SettingsPopUpPickerListAccessible.h"
#include "settings/SettingsStepper.h"
#include "settings/SettingsStepperAccessible.h"
#include "settings/SettingsSwitch.h"
#include "ui/ButtonAccessible.h"

#include <QAbstractButton>
#include <QAccessible>

namespace SettingsAccessibility {

QAccessibleInterface *create(const QString &className, QObject *object) {
    if (className == QLatin1String("SettingsSwitch")) {
        if (auto *toggle = qobject_cast<SettingsSwitch *>(object))
            return new ButtonAccessible(toggle, QAccessible::CheckBox);
    } else if (className == QLatin1String("SettingsOptionCard") ||
               className == QLatin1String("SettingsAppearanceTile")) {
        if (auto *choice = qobject_cast<QAbstractButton *>(object))
            return new ButtonAccessible(choice, QAccessible::RadioButton,
                                        ButtonAccessible::Checked::checkedAndSelected);
    } else if (className == QLatin1String("SettingsStepper")) {
        if (auto *stepper = qobject_cast<SettingsStepper *>(object))
            return new SettingsStepperAccessible(stepper);
    } else if (className == QLatin1String("SettingsPopUpPicker")) {
        if (auto *picker = qobject_cast<SettingsPopUpPicker *>(object))
            return new SettingsPopUpPickerAccessible(picker);
    }
    // Other names and failed casts both arrive here. A null result lets Qt go on to its other
    // factories.
    return SettingsPopUpPickerListAccessible::create(className, object);
}

void install() {
    // The initialiser of a local static runs once per process, even when first calls race, so
    // install() may be called again at no cost.
    static const bool installed = [] {
        QAccessible::installFactory(&SettingsAccessibility::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace SettingsAccessibility
