#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QAbstractItemView;
class SettingsPopUpPicker;

// A picker's list as assistive technologies meet it: a list of its entries, child of the picker
// (not of the window the list opens in). Each entry is named by its title and chosen by its action.
class SettingsPopUpPickerListAccessible : public QAccessibleWidget {
public:
    SettingsPopUpPickerListAccessible(QAbstractItemView *list, SettingsPopUpPicker *picker);
    ~SettingsPopUpPickerListAccessible() override;

    // The interface for a picker's list; null for any other object.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QAccessibleInterface *parent() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    QPointer<SettingsPopUpPicker> m_picker;
    // One entry interface per row, made when first asked for and kept while the list lives.
    mutable QHash<int, QAccessible::Id> m_entries;
};
