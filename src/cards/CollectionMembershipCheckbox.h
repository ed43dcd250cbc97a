#pragma once

#include "model/CollectionMembershipDraft.h"
#include "ui/PointingHandButton.h"

// The three-state box of one collection in the manage-collections dialog. A click never changes
// the box itself: it reports the wish (toggleRequested) and shows whatever state the owner then
// sets from its draft, so the box cannot drift from the pending decisions. Assistive technologies
// meet it as a check box named after the collection, checked, mixed or clear.
class CollectionMembershipCheckbox : public PointingHandButton {
    Q_OBJECT
public:
    static constexpr int boxSize = 16;

    explicit CollectionMembershipCheckbox(const QString &title, QWidget *parent = nullptr);

    CollectionMembershipState state() const { return m_state; }
    void setState(CollectionMembershipState state);

    QSize sizeHint() const override { return {boxSize, boxSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void toggleRequested();

protected:
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override;
    void paintButton(QPainter &painter) override;

private:
    CollectionMembershipState m_state = CollectionMembershipState::none;
};
