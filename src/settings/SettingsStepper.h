#pragma once

#include <QWidget>

// A pair of step buttons, minus and plus, side by side in one rounded control. It never changes
// a value by itself: a click or an arrow key asks for the next value through stepRequested(), and
// the owner sets the value it decided. The step that would leave the range is disabled.
class SettingsStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize segmentSize{30, 26};

    SettingsStepper(const QString &accessibleName, int minimum, int maximum, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    bool canStepDown() const { return isEnabled() && m_value > m_minimum; }
    bool canStepUp() const { return isEnabled() && m_value < m_maximum; }

    // What a click on the minus or plus half, or the matching key, does.
    void stepDown();
    void stepUp();
    // Asks for a value of the range directly, as assistive technologies may; one outside the
    // range asks for its nearest end.
    void stepTo(int value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void stepRequested(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Half { none, minus, plus };
    QRectF controlRect() const;
    Half halfAt(const QPoint &position) const;

    int m_minimum;
    int m_maximum;
    int m_value;
    Half m_pressed = Half::none;
    bool m_showsFocusRing = false;
};
