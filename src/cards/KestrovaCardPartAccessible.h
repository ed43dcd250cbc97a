#pragma once

#include "cards/CardAccessibility.h"

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class KestrovaCardView;

// One button or badge a history card paints, as assistive technologies meet it. It reads the
// card whenever asked, so it always tells what the card shows now; while the card does not show
// the part it is invisible and its press does nothing.
class KestrovaCardPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    KestrovaCardPartAccessible(KestrovaCardView *card, CardAccessibility::Part part);

    CardAccessibility::Part part() const { return m_part; }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool isShown() const;

    QPointer<KestrovaCardView> m_card;
    CardAccessibility::Part m_part;
};
