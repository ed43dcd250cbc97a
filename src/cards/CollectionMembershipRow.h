#pragma once

#include "model/CategoryDefinition.h"
#include "model/CollectionMembershipDraft.h"

#include <QWidget>

class CollectionMembershipCheckbox;
class ThemedTextLine;

// One collection in the manage-collections list: its three-state box, its colour dot and name
// (one line, cut at the tail; the row's tooltip has it whole) and "Some items" while the items
// are partly in it. A click on the box or anywhere in the label area asks for the toggle.
class CollectionMembershipRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 33;

    explicit CollectionMembershipRow(const CategoryDefinitionPtr &collection, QWidget *parent = nullptr);

    const CategoryDefinitionPtr &collection() const { return m_collection; }
    CollectionMembershipCheckbox *checkbox() const { return m_checkbox; }
    // The clickable area right of the box.
    QWidget *labelArea() const { return m_labelArea; }
    bool showsSomeItems() const;
    void setState(CollectionMembershipState state);

Q_SIGNALS:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CategoryDefinitionPtr m_collection;
    CollectionMembershipCheckbox *m_checkbox;
    QWidget *m_labelArea;
    ThemedTextLine *m_some;
};
