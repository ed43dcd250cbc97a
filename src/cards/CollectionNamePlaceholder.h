#pragma once

#include <QStringList>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// The prompt inside the empty collection-name field: "e.g." and an example name that changes
// every 1.5 s (Work, Ideas, Inspiration, again), sliding up (or cross-fading when motion is
// reduced). It starts at the first example each time it is shown, and runs only while shown.
class CollectionNamePlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineHeight = 18;
    static constexpr int rotationIntervalMs = 1500;
    static constexpr int slideMs = 600;
    static constexpr int reducedMotionFadeMs = 200;

    explicit CollectionNamePlaceholder(QWidget *parent = nullptr);

    const QStringList &examples() const { return m_examples; }
    int exampleIndex() const { return m_index; }
    // Moves on to the next example, as the timer does.
    void advance();
    bool isRotating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QStringList m_examples;
    int m_index = 0;
    int m_previousIndex = 0;
    QTimer *m_timer;
    QVariantAnimation *m_transition;
};
