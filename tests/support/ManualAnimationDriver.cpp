#include "support/ManualAnimationDriver.h"

#include <QCoreApplication>

ManualAnimationDriver::ManualAnimationDriver() {
    install();
}

ManualAnimationDriver::~ManualAnimationDriver() {
    uninstall();
}

void ManualAnimationDriver::start() {
    m_elapsed = 0; // the animation timer adds this to its own start time
    QAnimationDriver::start();
}

void ManualAnimationDriver::advanceBy(std::chrono::milliseconds duration) {
    // Starting an animation takes two queued steps (the animation timer, then the driver).
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    m_elapsed += duration.count();
    advanceAnimation();
}
