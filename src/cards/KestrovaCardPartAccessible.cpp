/*
 * Describes one painted part by asking the card each time and storing nothing but the card pointer
 * and the part. The pointer turns null when the card is destroyed, so methods that use the card
 * test it first, mostly through isShown(), and answer with an empty value. Presses go back to the
 * card through activatePart().
 */
#include "cards/KestrovaCardPartAccessible.h"

#include "cards/KestrovaCardView.h"

#include <QWindow>

KestrovaCardPartAccessible::KestrovaCardPartAccessible(KestrovaCardView *card, CardAccessibility::Part part)
    : m_card(card)
    , m_part(part) {}

bool KestrovaCardPartAccessible::isValid() const {
    return !m_card.isNull();
}

QWindow *KestrovaCardPartAccessible::window() const {
    return m_card ? m_card->window()->windowHandle() : nullptr;
}

QAccessibleInterface *KestrovaCardPartAccessible::parent() const {
    return m_card ? QAccessible::queryAccessibleInterface(m_card.data()) : nullptr;
}

bool KestrovaCardPartAccessible::isShown() const {
    return m_card && m_card->accessibleParts().contains(m_part);
}

QString KestrovaCardPartAccessible::text(QAccessible::Text t) const {
    if (!m_card || t != QAccessible::Name)
        return QString();
    // The name depends on whether the item is pinned; a card without an item counts as unpinned.
    return CardAccessibility::name(m_part, m_card->item() && m_card->item()->isPinned());
}

QRect KestrovaCardPartAccessible::rect() const {
    if (!m_card)
        return QRect();
    // Rounds outwards to whole pixels: a part from x 10.4 to 30.2 is reported from 10 to 31, 21
    // wide.
    const QRect local = m_card->partRect(m_part).toAlignedRect();
    return QRect(m_card->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role KestrovaCardPartAccessible::role() const {
    return CardAccessibility::role(m_part);
}

QAccessible::State KestrovaCardPartAccessible::state() const {
    QAccessible::State state;
    // isShown() is false for a destroyed card, so the later uses of m_card are reached only with a
    // live one.
    if (!isShown() || !m_card->isVisible()) {
        state.invisible = true;
        return state;
    }
    if (!m_card->isEnabled())
        state.disabled = true;
    return state;
}

void *KestrovaCardPartAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast must come before the conversion to void*, as the action interface is a second base
    // with its own address. Parts that cannot be pressed expose no actions.
    if (type == QAccessible::ActionInterface && CardAccessibility::isPressable(m_part))
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList KestrovaCardPartAccessible::actionNames() const {
    // A part not on the card now, or on a disabled card, offers nothing to do.
    if (!CardAccessibility::isPressable(m_part) || !isShown() || !m_card->isEnabled())
        return {};
    return {m_part == CardAccessibility::Part::menuButton ? showMenuAction() : pressAction()};
}

void KestrovaCardPartAccessible::doAction(const QString &actionName) {
    // The name only has to be one offered at this moment; what happens then depends on the part
    // alone.
    if (!isShown() || !m_card->isEnabled() || !actionNames().contains(actionName))
        return;
    m_card->activatePart(m_part);
}
