/*
 * Presents a sidebar row to assistive technologies by reading title, count and selection from the
 * widget at each query, so nothing here needs updating when they change. The row itself sends the
 * change events.
 */
#include "sidebar/SidebarItemButtonAccessible.h"

#include "sidebar/SidebarItemButton.h"
#include "ui/AccessibleFactory.h"

SidebarItemButtonAccessible::SidebarItemButtonAccessible(SidebarItemButton *row)
    : ButtonAccessible(row, QAccessible::Button) {}

void SidebarItemButtonAccessible::install() {
    AccessibleFactory::install<SidebarItemButton, SidebarItemButtonAccessible>();
}

QString SidebarItemButtonAccessible::name(const QString &title, std::optional<qint64> count) {
    if (!count)
        return title;
    return title + QStringLiteral(", ") + QString::number(*count);
}

SidebarItemButton *SidebarItemButtonAccessible::row() const {
    // The cast holds because the constructor accepts only a SidebarItemButton.
    return static_cast<SidebarItemButton *>(widget());
}

QString SidebarItemButtonAccessible::text(QAccessible::Text t) const {
    // Only the name is special; other texts come from the base class.
    if (t == QAccessible::Name)
        return name(row()->title(), row()->count());
    return ButtonAccessible::text(t);
}

QAccessible::State SidebarItemButtonAccessible::state() const {
    QAccessible::State state = ButtonAccessible::state();
    state.selectable = true;
    state.selected = row()->isSelected();
    return state;
}
