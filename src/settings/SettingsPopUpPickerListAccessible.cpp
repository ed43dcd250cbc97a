/*
 * Exposes the picker's view as a list with one child interface per row, built when first asked
 * for. create recognises such a view by its parents and its picker, and declines other objects
 * with null. child registers each row's interface with Qt and keeps its id in m_entries, which
 * indexOfChild searches and the destructor uses for clean-up. A picker that is gone counts as
 * having no rows.
 */
#include "settings/SettingsPopUpPickerListAccessible.h"

#include "settings/SettingsPopUpPicker.h"
#include "settings/SettingsPopUpPickerOptionAccessible.h"

#include <QAbstractItemView>

SettingsPopUpPickerListAccessible::SettingsPopUpPickerListAccessible(QAbstractItemView *list,
                                                                     SettingsPopUpPicker *picker)
    : QAccessibleWidget(list, QAccessible::List)
    , m_picker(picker) {}

SettingsPopUpPickerListAccessible::~SettingsPopUpPickerListAccessible() {
    // The row interfaces have no QObject whose destruction would make Qt drop them, so they are
    // deleted here by id.
    for (const QAccessible::Id id : std::as_const(m_entries))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *SettingsPopUpPickerListAccessible::create(const QString &className, QObject *object) {
    // Asked once under the object's own class, whatever class the combo box made its list of.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *list = qobject_cast<QAbstractItemView *>(object);
    // The list lives in the pop-up frame the picker made for it.
    QObject *frame = list ? list->parent() : nullptr;
    // qobject_cast turns null into null, so a missing link anywhere in the chain ends in the
    // return below. The comparison with view() then refuses a view that sits in the same place but
    // is not the picker's list.
    auto *picker = qobject_cast<SettingsPopUpPicker *>(frame ? frame->parent() : nullptr);
    if (!picker || picker->view() != list)
        return nullptr;
    return new SettingsPopUpPickerListAccessible(list, picker);
}

QAccessibleInterface *SettingsPopUpPickerListAccessible::parent() const {
    return m_picker ? QAccessible::queryAccessibleInterface(m_picker.data()) : QAccessibleWidget::parent();
}

int SettingsPopUpPickerListAccessible::childCount() const {
    return m_picker ? m_picker->count() : 0;
}

QAccessibleInterface *SettingsPopUpPickerListAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // value() gives 0 for a row not yet in the hash, and 0 is not an id Qt hands out. Rows stay in
    // the hash when the list shrinks: going from five entries to three keeps 3 and 4, hidden by
    // the range check above and used again if the list grows.
    QAccessible::Id id = m_entries.value(index);
    if (!id) {
        id = QAccessible::registerAccessibleInterface(
            new SettingsPopUpPickerOptionAccessible(m_picker.data(), index));
        m_entries.insert(index, id);
    }
    return QAccessible::accessibleInterface(id);
}

int SettingsPopUpPickerListAccessible::indexOfChild(const QAccessibleInterface *child) const {
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    }
    return -1;
}

QAccessibleInterface *SettingsPopUpPickerListAccessible::childAt(int x, int y) const {
    auto *list = static_cast<QAbstractItemView *>(widget());
    // The position comes in screen coordinates, while indexAt expects those of the viewport.
    const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}
