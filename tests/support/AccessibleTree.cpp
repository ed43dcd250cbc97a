/*
 * Flattens the accessibility interfaces under a widget into a list, then filters that list by
 * name, visibility and role. Each lookup walks the tree afresh through all(), so its result
 * reflects the widgets at the time of the call; the lists hold plain pointers and own nothing.
 */
#include "support/AccessibleTree.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A parent goes in before its children. A null child is skipped, and a null root leaves the list
// empty.
void collectAccessibleTree(QAccessibleInterface *iface, QList<QAccessibleInterface *> &found) {
    if (!iface)
        return;
    found << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        collectAccessibleTree(iface->child(i), found);
}

} // namespace

namespace AccessibleTree {

QList<QAccessibleInterface *> all(QWidget *root) {
    QList<QAccessibleInterface *> found;
    collectAccessibleTree(QAccessible::queryAccessibleInterface(root), found);
    return found;
}

QList<QAccessibleInterface *> shownNamed(QWidget *root, const QString &name) {
    QList<QAccessibleInterface *> matching;
    for (QAccessibleInterface *iface : all(root)) {
        if (iface->text(QAccessible::Name) == name && !iface->state().invisible)
            matching << iface;
    }
    return matching;
}

QAccessibleInterface *shown(QWidget *root, const QString &name, QAccessible::Role role) {
    QList<QAccessibleInterface *> found = shownNamed(root, name);
    found.removeIf([role](QAccessibleInterface *iface) { return iface->role() != role; });
    // A wrong count fails the test without ending it, so the caller still has to handle null. The
    // message lists the names that are shown, which helps tell a wrong name from a wrong role.
    EXPECT_EQ(found.size(), 1) << "one shown \"" << name.toStdString() << "\" of the role among: "
                               << shownNames(root).join(QStringLiteral(" | ")).toStdString();
    return found.size() == 1 ? found.first() : nullptr;
}

QStringList shownNames(QWidget *root) {
    QStringList names;
    for (QAccessibleInterface *iface : all(root)) {
        if (!iface->state().invisible && !iface->text(QAccessible::Name).isEmpty())
            names << iface->text(QAccessible::Name);
    }
    return names;
}

} // namespace AccessibleTree
