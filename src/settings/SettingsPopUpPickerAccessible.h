#pragma once

#include <QAccessibleWidget>

class SettingsPopUpPicker;

// A pop-up picker as assistive technologies meet it: a combo box named by its setting's title
// (never by the entry it shows, which is its value), whose one child is its list. Its action opens
// the list, as a click does; a disabled picker offers none. The entry it shows is also its text,
// read-only: where the desktop's bridge carries no selection, that text is what a screen reader
// reads as a closed combo box's value.
class SettingsPopUpPickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SettingsPopUpPickerAccessible(SettingsPopUpPicker *picker);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // The entry shown, as text nobody edits or selects.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int *startOffset, int *endOffset) const override;
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    SettingsPopUpPicker *picker() const;
    bool canOpen() const;
};
