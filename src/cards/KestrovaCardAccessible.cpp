/*
 * Presents a card as a list item whose children are its parts. A child's index is its position in
 * the card's accessibleParts(), read anew on each call, so indexes shift when the card shows other
 * parts. Painted parts have no widget: partInterface() creates their interfaces on demand,
 * registers them with QAccessible and keeps the ids in m_parts until this object is destroyed.
 */
#include "cards/KestrovaCardAccessible.h"

#include "cards/CardMenuButton.h"
#include "cards/KestrovaCardPartAccessible.h"
#include "cards/KestrovaCardView.h"
#include "ui/AccessibleFactory.h"

KestrovaCardAccessible::KestrovaCardAccessible(KestrovaCardView *card)
    : QAccessibleWidget(card, QAccessible::ListItem) {}

KestrovaCardAccessible::~KestrovaCardAccessible() {
    // QAccessible holds these interfaces, and having no QObject they are not dropped along with
    // one, so they must be deleted by id here.
    for (const QAccessible::Id id : std::as_const(m_parts))
        QAccessible::deleteAccessibleInterface(id);
}

void KestrovaCardAccessible::install() {
    AccessibleFactory::install<KestrovaCardView, KestrovaCardAccessible>();
}

KestrovaCardView *KestrovaCardAccessible::card() const {
    // The constructor accepts nothing but a KestrovaCardView, which makes the unchecked cast
    // valid.
    return static_cast<KestrovaCardView *>(widget());
}

QString KestrovaCardAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name)
        return card()->accessibleCardName();
    return QAccessibleWidget::text(t);
}

QAccessible::State KestrovaCardAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = card()->isSelected();
    // In edit mode the selection is also told as a check mark, since a press then toggles it.
    if (card()->isEditing()) {
        state.checkable = true;
        state.checked = card()->isSelected();
    }
    return state;
}

int KestrovaCardAccessible::childCount() const {
    return int(card()->accessibleParts().size());
}

QAccessibleInterface *KestrovaCardAccessible::partInterface(CardAccessibility::Part part) const {
    // The menu button is a button of its own; the rest is painted.
    if (part == CardAccessibility::Part::menuButton)
        return QAccessible::queryAccessibleInterface(card()->menuButton());
    // A missing entry yields id 0, which is never a registered id, so it means "not made yet".
    QAccessible::Id id = m_parts.value(int(part));
    if (!id) {
        id = QAccessible::registerAccessibleInterface(new KestrovaCardPartAccessible(card(), part));
        m_parts.insert(int(part), id);
    }
    return QAccessible::accessibleInterface(id);
}

QAccessibleInterface *KestrovaCardAccessible::child(int index) const {
    // Taken once, so the range check and the lookup use the same list.
    const QList<CardAccessibility::Part> parts = card()->accessibleParts();
    if (index < 0 || index >= parts.size())
        return nullptr;
    return partInterface(parts.at(index));
}

int KestrovaCardAccessible::indexOfChild(const QAccessibleInterface *child) const {
    if (!child)
        return -1;
    // Painted parts return a null object(), so an interface with an object can only be the menu
    // button's or a stranger's.
    if (child->object())
        return child->object() == card()->menuButton()
                   ? int(card()->accessibleParts().indexOf(CardAccessibility::Part::menuButton))
                   : -1;
    for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it) {
        // A cached part that the card does not show now is found here but gives -1, as it is
        // absent from the current list.
        if (QAccessible::accessibleInterface(it.value()) == child)
            return int(card()->accessibleParts().indexOf(CardAccessibility::Part(it.key())));
    }
    return -1;
}

QAccessibleInterface *KestrovaCardAccessible::childAt(int x, int y) const {
    const QList<CardAccessibility::Part> parts = card()->accessibleParts();
    for (const CardAccessibility::Part part : parts) {
        QAccessibleInterface *iface = partInterface(part);
        // Both the part's rectangle and the point are in screen coordinates. Where parts overlap,
        // the first in the list wins.
        if (iface->rect().contains(x, y))
            return iface;
    }
    return nullptr;
}

bool KestrovaCardAccessible::canAct() const {
    return card()->item() && card()->isEnabled() && card()->isVisible() && !card()->isLeaving();
}

QStringList KestrovaCardAccessible::actionNames() const {
    if (!canAct())
        return {};
    return {pressAction(), showMenuAction()};
}

void KestrovaCardAccessible::doAction(const QString &actionName) {
    // Checked again, because the card may have changed since the action names were read.
    if (!canAct())
        return;
    // No part given means the press is on the card itself.
    if (actionName == pressAction())
        card()->activatePart(std::nullopt);
    else if (actionName == showMenuAction())
        card()->openActionsMenu();
}
