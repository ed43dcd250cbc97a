#pragma once

#include <QAccessibleWidget>

class SettingsStepper;

// The stepper as assistive technologies meet it: a spin box named by its setting, whose value is
// the number it shows, with the range it steps in. Increase and decrease are its plus and minus
// halves; setting a value asks the owner for it as a step does. A step that cannot run (at the end
// of the range, or while disabled) is not offered.
class SettingsStepperAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SettingsStepperAccessible(SettingsStepper *stepper);

    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    SettingsStepper *stepper() const;
};
