/*
 * Presents a stepper to Qt's accessibility layer as a spin box. Values and limits are read from
 * the stepper at each call, so no copy here can go stale. Requests to change it go back through
 * stepUp(), stepDown() and stepTo(), and are dropped while the stepper is hidden.
 */
#include "settings/SettingsStepperAccessible.h"

#include "settings/SettingsStepper.h"

SettingsStepperAccessible::SettingsStepperAccessible(SettingsStepper *stepper)
    : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

SettingsStepper *SettingsStepperAccessible::stepper() const {
    return static_cast<SettingsStepper *>(widget());
}

QString SettingsStepperAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return QString::number(stepper()->value());
    return QAccessibleWidget::text(t);
}

void *SettingsStepperAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast picks the QAccessibleValueInterface base, whose address differs from that of the
    // QAccessibleWidget base; a bare this would hand the caller the wrong pointer through void *.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList SettingsStepperAccessible::actionNames() const {
    QStringList names;
    if (stepper()->isVisible()) {
        if (stepper()->canStepUp())
            names << increaseAction();
        if (stepper()->canStepDown())
            names << decreaseAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void SettingsStepperAccessible::doAction(const QString &actionName) {
    if (actionName == increaseAction()) {
        if (stepper()->isVisible())
            stepper()->stepUp();
    } else if (actionName == decreaseAction()) {
        if (stepper()->isVisible())
            stepper()->stepDown();
    } else {
        QAccessibleWidget::doAction(actionName);
    }
}

QVariant SettingsStepperAccessible::currentValue() const {
    return stepper()->value();
}

void SettingsStepperAccessible::setCurrentValue(const QVariant &value) {
    bool isNumber = false;
    // toInt() clears isNumber for text such as "abc", so the request is ignored instead of
    // stepping to 0.
    const int wanted = value.toInt(&isNumber);
    if (isNumber && stepper()->isVisible())
        stepper()->stepTo(wanted);
}

QVariant SettingsStepperAccessible::maximumValue() const {
    return stepper()->maximum();
}

QVariant SettingsStepperAccessible::minimumValue() const {
    return stepper()->minimum();
}

QVariant SettingsStepperAccessible::minimumStepSize() const {
    return 1;
}
