#pragma once

#include <QWidget>

class QVBoxLayout;

// A rounded, outlined group box on the subtle shade; its rows touch each other and bring their
// own padding.
class NativeGroupedSection : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 8;

    explicit NativeGroupedSection(QWidget *parent = nullptr);
    void addRow(QWidget *row);
    QVBoxLayout *rowsLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};
