#include "sidebar/SidebarItemButtonAccessible.h"

#include "sidebar/SidebarItemButton.h"

SidebarItemButtonAccessible::SidebarItemButtonAccessible(SidebarItemButton *row)
    : ButtonAccessible(row, QAccessible::Button) {}

QAccessibleInterface *SidebarItemButtonAccessible::create(const QString &className, QObject *object) {
    if (className != QLatin1String("SidebarItemButton"))
        return nullptr;
    auto *row = qobject_cast<SidebarItemButton *>(object);
    return row ? new SidebarItemButtonAccessible(row) : nullptr;
}

void SidebarItemButtonAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(&SidebarItemButtonAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

QString SidebarItemButtonAccessible::name(const QString &title, std::optional<qint64> count) {
    if (!count)
        return title;
    return title + QStringLiteral(", ") + QString::number(*count);
}

SidebarItemButton *SidebarItemButtonAccessible::row() const {
    return static_cast<SidebarItemButton *>(widget());
}

QString SidebarItemButtonAccessible::text(QAccessible::Text t) const {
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
