#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class SettingsPopUpPicker;

// One entry of a picker's list, as assistive technologies meet it. While the list is open, its
// action chooses the entry as a click on it does: the list closes and the setting takes its value.
// It reads the picker whenever asked, so it always tells what the list shows now.
class SettingsPopUpPickerOptionAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SettingsPopUpPickerOptionAccessible(SettingsPopUpPicker *picker, int row);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool canChoose() const;

    QPointer<SettingsPopUpPicker> m_picker;
    int m_row;
};
