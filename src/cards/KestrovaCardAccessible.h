#pragma once

#include "cards/CardAccessibility.h"

#include <QAccessibleWidget>
#include <QHash>

class KestrovaCardView;

// A history card as assistive technologies meet it: an item of the history named by the texts it
// shows, selectable, pressed to select (or, in edit mode, to toggle its selection), with a menu;
// its children are the buttons and the badge it paints, each with its name, role and the action
// a click on it takes. Installed for every card the first time one is made.
class KestrovaCardAccessible : public QAccessibleWidget {
public:
    explicit KestrovaCardAccessible(KestrovaCardView *card);
    ~KestrovaCardAccessible() override;

    // Installs the factory Qt asks for a card's interface.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    KestrovaCardView *card() const;
    // A card bound to an item, enabled and on screen; a leaving card acts no more.
    bool canAct() const;
    QAccessibleInterface *partInterface(CardAccessibility::Part part) const;

    // The painted parts' interfaces, made when first asked for and kept with the card's.
    mutable QHash<int, QAccessible::Id> m_parts;
};
