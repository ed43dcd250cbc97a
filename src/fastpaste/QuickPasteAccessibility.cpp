/*
 * Gives Qt's accessibility layer this panel's own interfaces for its rows, its actions buttons and
 * its list, and leaves other objects to Qt. install() registers create() as a factory, and the row
 * and button constructors call it, so it is in place before either can be asked for its interface.
 */
#include "fastpaste/QuickPasteAccessibility.h"

#include "fastpaste/QuickPasteActionsButton.h"
#include "fastpaste/QuickPasteActionsButtonAccessible.h"
#include "fastpaste/QuickPasteHUDListAccessible.h"
#include "fastpaste/QuickPasteHUDRow.h"
#include "fastpaste/QuickPasteHUDRowAccessible.h"
#include "fastpaste/QuickPasteHUDView.h"

#include <QAccessible>

namespace QuickPasteAccessibility {

QAccessibleInterface *create(const QString &className, QObject *object) {
    // Qt asks with the object's own class name first and then with each base class's, so a name
    // that matches is still confirmed by a cast.
    if (className == QLatin1String("QuickPasteHUDRow")) {
        if (auto *row = qobject_cast<QuickPasteHUDRow *>(object))
            return new QuickPasteHUDRowAccessible(row);
    } else if (className == QLatin1String("QuickPasteActionsButton")) {
        if (auto *button = qobject_cast<QuickPasteActionsButton *>(object))
            return new QuickPasteActionsButtonAccessible(button);
    } else if (object->isWidgetType()) {
        // The list is a plain surface of the view's.
        auto *view = qobject_cast<QuickPasteHUDView *>(object->parent());
        // The list has no class name of its own to test, so it is known by being the very widget
        // its parent view returns as list(). The name check answers only for the object's own
        // class, not for a base class.
        if (view && view->list() == object && className == QLatin1String(object->metaObject()->className()))
            return new QuickPasteHUDListAccessible(view);
    }
    // Null tells Qt to go on looking, up to its standard interface for a widget.
    return nullptr;
}

void install() {
    // The static's initialiser runs at the first call only, so every row and button can call this
    // freely.
    static const bool installed = [] {
        QAccessible::installFactory(&QuickPasteAccessibility::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace QuickPasteAccessibility
