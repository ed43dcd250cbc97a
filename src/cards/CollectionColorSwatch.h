#pragma once

#include "cards/CollectionModalPalette.h"

#include <QAbstractButton>

class ButtonPressTracker;
class FeedbackAnimation;

// One colour of the collection dialog: a 20-point disc in a 26-point square that takes the click,
// a ring in the colour at half strength while the pointer is over it, and a check mark while it
// is the chosen colour. It reports the pointer; the dialog decides which ring shows.
class CollectionColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int size = 26;
    static constexpr int discSize = 20;
    static constexpr qreal ringWidth = 3;

    explicit CollectionColorSwatch(const CollectionModalPalette::Choice &choice, QWidget *parent = nullptr);

    const CollectionModalPalette::Choice &choice() const { return m_choice; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool showsRing() const { return m_ring; }
    void setShowsRing(bool ring);
    // The ring's opacity now (it fades in and out).
    qreal ringOpacity() const;

    QSize sizeHint() const override { return {size, size}; }

Q_SIGNALS:
    void hoverEntered(const QString &hex);
    void hoverLeft(const QString &hex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CollectionModalPalette::Choice m_choice;
    bool m_selected = false;
    bool m_ring = false;
    FeedbackAnimation *m_ringOpacity;
    ButtonPressTracker *m_press = nullptr;
};
