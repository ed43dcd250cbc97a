#pragma once

#include <QAccessibleWidget>

class SettingsPopUpPicker;

// A pop-up picker as assistive technologies meet it: a combo box named by its setting's title
// (never by the entry it shows, which is its value), whose one child is its list. Its action opens
// the list, as a click does; a disabled picker offers none.
class SettingsPopUpPickerAccessible : public QAccessibleWidget {
public:
    explicit SettingsPopUpPickerAccessible(SettingsPopUpPicker *picker);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    SettingsPopUpPicker *picker() const;
    bool canOpen() const;
};
