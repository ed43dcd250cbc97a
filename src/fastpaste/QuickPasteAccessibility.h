#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// How the Fast Paste panel meets assistive technologies: its list holds the rows shown (or the text
// that says there are none), each row a list item named by what it shows, selectable, and focused
// while it is the highlighted one; a row's actions button holds its menu while the menu is open.
// Installed the first time a part of the panel is made.
namespace QuickPasteAccessibility {

QAccessibleInterface *create(const QString &className, QObject *object);
void install();

} // namespace QuickPasteAccessibility
