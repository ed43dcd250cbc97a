/*
 * Presents the picker to assistive technologies as a combo box with one child, the view that opens
 * as its list. Name, value, state and actions are read from the picker at each call, so no copy
 * here has to be kept in step with it. Opening goes from doAction through canOpen to showPopup,
 * and the shown entry is served a second time through the text interface.
 */
#include "settings/SettingsPopUpPickerAccessible.h"

#include "settings/SettingsPopUpPicker.h"

#include <QAbstractItemView>

#include <algorithm>

SettingsPopUpPickerAccessible::SettingsPopUpPickerAccessible(SettingsPopUpPicker *picker)
    : QAccessibleWidget(picker, QAccessible::ComboBox) {}

SettingsPopUpPicker *SettingsPopUpPickerAccessible::picker() const {
    // The cast holds because the constructor takes nothing but a SettingsPopUpPicker and passes it
    // on as the widget.
    return static_cast<SettingsPopUpPicker *>(widget());
}

QString SettingsPopUpPickerAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        return picker()->title();
    case QAccessible::Value:
        return picker()->currentText();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State SettingsPopUpPickerAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = picker()->view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int SettingsPopUpPickerAccessible::childCount() const {
    return 1;
}

QAccessibleInterface *SettingsPopUpPickerAccessible::child(int index) const {
    return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
}

int SettingsPopUpPickerAccessible::indexOfChild(const QAccessibleInterface *child) const {
    return child && child->object() == picker()->view() ? 0 : -1;
}

void *SettingsPopUpPickerAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Without this branch a caller asking for the text interface would not find the one added
    // here. The cast to that exact base matters: the result is a void pointer, and with two base
    // classes each has its own address within the object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

bool SettingsPopUpPickerAccessible::canOpen() const {
    return picker()->isEnabled() && picker()->isVisible() && picker()->count() > 0;
}

QStringList SettingsPopUpPickerAccessible::actionNames() const {
    QStringList names;
    if (canOpen())
        names << showMenuAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void SettingsPopUpPickerAccessible::doAction(const QString &actionName) {
    if (actionName != showMenuAction() && actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // Conditions are tested again because the picker may have changed since the names were read.
    // With the list already open the action does nothing; it does not close it.
    if (canOpen() && !picker()->view()->isVisible())
        picker()->showPopup();
}

QString SettingsPopUpPickerAccessible::text(int startOffset, int endOffset) const {
    const QString shown = picker()->currentText();
    // A negative end means the end of the text, and end is settled first because it is the upper
    // bound for start. For "Light", (1, 3) gives "ig", (2, -1) gives "ght", (4, 9) gives "t" and
    // (7, 9) gives an empty string.
    const int end = endOffset < 0 ? int(shown.size()) : std::min(endOffset, int(shown.size()));
    const int start = std::clamp(startOffset, 0, end);
    return shown.mid(start, end - start);
}

int SettingsPopUpPickerAccessible::characterCount() const {
    return int(picker()->currentText().size());
}

void SettingsPopUpPickerAccessible::selection(int, int *startOffset, int *endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString SettingsPopUpPickerAccessible::attributes(int, int *startOffset, int *endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
