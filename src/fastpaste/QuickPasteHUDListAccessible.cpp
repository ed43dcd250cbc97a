/*
 * Exposes the view's list entries as the children of one accessible list. All three methods read
 * listEntries() at each call, so the count, the order and the indexes follow the view without any
 * copy to keep up to date.
 */
#include "fastpaste/QuickPasteHUDListAccessible.h"

#include "fastpaste/QuickPasteHUDView.h"

// The view outlives its list, and with it the list's interface.
QuickPasteHUDListAccessible::QuickPasteHUDListAccessible(QuickPasteHUDView *view)
    : QAccessibleWidget(view->list(), QAccessible::List)
    , m_view(view) {}

int QuickPasteHUDListAccessible::childCount() const {
    return int(m_view->listEntries().size());
}

QAccessibleInterface *QuickPasteHUDListAccessible::child(int index) const {
    // value() yields null for an index outside the list, where at() would assert.
    QWidget *entry = m_view->listEntries().value(index);
    return entry ? QAccessible::queryAccessibleInterface(entry) : nullptr;
}

int QuickPasteHUDListAccessible::indexOfChild(const QAccessibleInterface *child) const {
    // The widget test makes the cast below valid; a widget that is not an entry then also gives
    // -1.
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(m_view->listEntries().indexOf(static_cast<QWidget *>(child->object())));
}
