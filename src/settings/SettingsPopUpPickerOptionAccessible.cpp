/*
 * Answers for one row of the picker's list, known by nothing more than the picker and a row
 * number. isValid guards the name, rectangle, state and action, so an option whose row has gone
 * gives empty or invalid answers. An action runs from doAction through canChoose to the picker's
 * choose. As there is no QObject behind an option, its window and parent are derived from the
 * picker's view.
 */
#include "settings/SettingsPopUpPickerOptionAccessible.h"

#include "settings/SettingsPopUpPicker.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QWidget>

SettingsPopUpPickerOptionAccessible::SettingsPopUpPickerOptionAccessible(SettingsPopUpPicker *picker, int row)
    : m_picker(picker)
    , m_row(row) {}

bool SettingsPopUpPickerOptionAccessible::isValid() const {
    // The pointer turns null when the picker is destroyed, and the list may have become shorter:
    // row 4 is invalid while count() is 4 or less and valid again from 5.
    return m_picker && m_row < m_picker->count();
}

QWindow *SettingsPopUpPickerOptionAccessible::window() const {
    // windowHandle() is null until the pop-up has a native window, so null can come back for a
    // living picker too.
    return m_picker ? m_picker->view()->window()->windowHandle() : nullptr;
}

QAccessibleInterface *SettingsPopUpPickerOptionAccessible::parent() const {
    return m_picker ? QAccessible::queryAccessibleInterface(m_picker->view()) : nullptr;
}

QString SettingsPopUpPickerOptionAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name || !isValid())
        return QString();
    return m_picker->itemText(m_row);
}

QRect SettingsPopUpPickerOptionAccessible::rect() const {
    if (!isValid())
        return QRect();
    QAbstractItemView *list = m_picker->view();
    // The index is built from the combo box's own column and root, since those decide which cells
    // the list shows. visualRect answers in viewport coordinates; mapping the corner to the screen
    // is enough, as the size stays the same.
    const QRect area =
        list->visualRect(list->model()->index(m_row, m_picker->modelColumn(), m_picker->rootModelIndex()));
    return QRect(list->viewport()->mapToGlobal(area.topLeft()), area.size());
}

QAccessible::State SettingsPopUpPickerOptionAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    QAbstractItemView *list = m_picker->view();
    const QModelIndex index =
        list->model()->index(m_row, m_picker->modelColumn(), m_picker->rootModelIndex());
    state.invisible = !list->isVisible();
    state.disabled = !m_picker->isEnabled();
    state.selectable = true;
    // Selected follows the selection model and focused follows the current index, so the two can
    // differ; focused also needs the list to hold the keyboard focus.
    state.selected = list->selectionModel() && list->selectionModel()->isSelected(index);
    state.focusable = true;
    state.focused = list->hasFocus() && list->currentIndex() == index;
    return state;
}

void *SettingsPopUpPickerOptionAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

bool SettingsPopUpPickerOptionAccessible::canChoose() const {
    // actionNames and doAction share this test, so an action is carried out under the same
    // conditions in which it is offered.
    return isValid() && m_picker->isEnabled() && m_picker->view()->isVisible();
}

QStringList SettingsPopUpPickerOptionAccessible::actionNames() const {
    if (!canChoose())
        return {};
    return {pressAction()};
}

void SettingsPopUpPickerOptionAccessible::doAction(const QString &actionName) {
    if (actionName == pressAction() && canChoose())
        m_picker->choose(m_row);
}
