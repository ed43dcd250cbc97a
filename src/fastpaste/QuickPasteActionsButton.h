#pragma once

#include "ui/PressFeedbackButton.h"

class QMenu;

// The button at the end of a Fast Paste row that opens the row's actions menu: the ellipsis only,
// in the emphasized colour while its row is highlighted. The menu it opens is its child while it
// is open, so that assistive technologies find it under the button.
class QuickPasteActionsButton : public PressFeedbackButton {
    Q_OBJECT
public:
    explicit QuickPasteActionsButton(QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    // The actions menu while it is open; null otherwise.
    QMenu *openMenu() const;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;

private:
    bool m_highlighted = false;
};
