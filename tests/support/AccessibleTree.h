#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// A widget's accessibility tree as a screen reader walks it: through QAccessible, from the
// widget's interface down its children, whatever the widgets beneath are.
namespace AccessibleTree {

// Every interface under the root's, depth first, the root's included.
QList<QAccessibleInterface *> all(QWidget *root);
// The interfaces on screen (not invisible) with this name.
QList<QAccessibleInterface *> shownNamed(QWidget *root, const QString &name);
// The one interface on screen with this name and role; null (and the test told) when there is
// none or more than one.
QAccessibleInterface *shown(QWidget *root, const QString &name, QAccessible::Role role);
// The names on screen, in tree order, for messages.
QStringList shownNames(QWidget *root);

} // namespace AccessibleTree
