#pragma once

#include <QMargins>
#include <QWidget>

// The key that picks a Fast Paste row: a small raised key cap, 32 by 28, with "Ctrl" in small
// type over the row's digit. Painted in the emphasized icon colour for the highlighted row and
// in the muted one otherwise. The widget is larger than the cap by the room its outline and
// shadow take (capMargins()); place it with capRect in mind.
class QuickPasteShortcutBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgeWidth = 32;
    static constexpr int badgeHeight = 28;
    static constexpr qreal cornerRadius = 6;

    explicit QuickPasteShortcutBadge(QWidget *parent = nullptr);

    // The digit shown: the row's position plus one.
    int digit() const { return m_digit; }
    void setDigit(int digit);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    static QMargins capMargins();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_digit = 1;
    bool m_selected = false;
};
