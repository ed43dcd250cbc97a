#pragma once

#include <QAbstractButton>

class FeedbackAnimation;

// An on/off switch: a rounded track, filled with the accent colour while on, with a round knob.
// It never changes by itself: a click or the space bar asks for the other state through
// toggleRequested(), and the owner sets the state it decided (usually what its setting now reads),
// so a refused change leaves the switch where it was.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize trackSize{38, 22};

    explicit SettingsSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    // Sets the state without asking for anything.
    void setOn(bool on);

    // Where the knob is drawn now: 0 at the off end, 1 at the on end.
    qreal knobLevel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void checkStateSet() override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // Moves the knob towards the checked state. A state set while a click is being handled (the
    // owner answering toggleRequested) reaches no checkStateSet(), so toggled() leads here too.
    void followCheckedState();

    FeedbackAnimation *m_knob;
    // A click gives focus without a ring; the keyboard and a revealed setting show it.
    bool m_showsFocusRing = false;
};
