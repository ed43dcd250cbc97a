#pragma once

#include <QAnimationDriver>

#include <chrono>

// Drives every Qt animation of the process by hand while it is installed: animations move only
// when a test advances the driver, so tests check what a widget paints halfway through a fade
// without waiting.
class ManualAnimationDriver : public QAnimationDriver {
    Q_OBJECT
public:
    ManualAnimationDriver();
    ~ManualAnimationDriver() override;

    // Lets queued animation starts happen, then moves animation time forward.
    void advanceBy(std::chrono::milliseconds duration);
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override;

private:
    qint64 m_elapsed = 0;
};
