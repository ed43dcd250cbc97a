#pragma once

#include <QString>

#include <functional>

// Shows that a long operation runs and lets the user cancel it: a small dialog in the application,
// a fake in tests. Never blocks: begin() shows and returns at once.
class OperationProgress {
public:
    virtual ~OperationProgress() = default;

    // Shows the title with an empty bar; onCancel runs (once) when the user asks to cancel.
    virtual void begin(const QString &title, std::function<void()> onCancel) = 0;
    // fraction in 0...1; detail is a line under the bar.
    virtual void update(double fraction, const QString &detail) = 0;
    virtual void end() = 0;
};
