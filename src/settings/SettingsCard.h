#pragma once

#include <QWidget>

class QVBoxLayout;

// A card of settings rows on the grouped-section colour, rounded (radius 14), 16 points in from
// the left and right, with a 1-point line in the border colour between neighbouring rows (none
// before the first or after the last). Rows bring their own space above and below.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14;
    static constexpr int horizontalPadding = 16;

    explicit SettingsCard(QWidget *parent = nullptr);

    void addRow(QWidget *row);
    // Takes every row (and line) out and deletes it.
    void clearRows();
    int rowCount() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    int m_rows = 0;
};

// The 1-point line between rows, as wide as the card's content.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
