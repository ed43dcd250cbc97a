#include "fastpaste/QuickPasteHUDListAccessible.h"

#include "fastpaste/QuickPasteHUDRow.h"
#include "ui/ThemedTextLine.h"

QuickPasteHUDListAccessible::QuickPasteHUDListAccessible(QWidget *list)
    : QAccessibleWidget(list, QAccessible::List) {}

QList<QWidget *> QuickPasteHUDListAccessible::entries() const {
    QList<QWidget *> shown;
    // In the order they were made, the order they are laid out in; not the outline drawn over them.
    const QObjectList children = widget()->children();
    for (QObject *child : children) {
        auto *entry = qobject_cast<QWidget *>(child);
        if (entry && !entry->isHidden() &&
            (qobject_cast<QuickPasteHUDRow *>(entry) || qobject_cast<ThemedTextLine *>(entry)))
            shown.append(entry);
    }
    return shown;
}

int QuickPasteHUDListAccessible::childCount() const {
    return int(entries().size());
}

QAccessibleInterface *QuickPasteHUDListAccessible::child(int index) const {
    QWidget *entry = entries().value(index);
    return entry ? QAccessible::queryAccessibleInterface(entry) : nullptr;
}

int QuickPasteHUDListAccessible::indexOfChild(const QAccessibleInterface *child) const {
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(entries().indexOf(static_cast<QWidget *>(child->object())));
}
