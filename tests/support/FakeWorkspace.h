#pragma once

#include "platform/workspace/Workspace.h"

#include <QList>

// A workspace whose front application a test switches by hand.
class FakeWorkspace : public Workspace {
    Q_OBJECT

public:
    explicit FakeWorkspace(std::optional<RunningApplication> frontmost = std::nullopt)
        : m_frontmost(std::move(frontmost)) {}

    std::optional<RunningApplication> frontmostApplication() const override { return m_frontmost; }

    // Deactivates the application in front, then activates this one.
    void activate(const QString &name) {
        Q_EMIT didDeactivateApplication();
        m_frontmost = RunningApplication{name};
        Q_EMIT didActivateApplication(m_frontmost);
    }

    // Puts an application in front without any notice.
    void setFrontmost(std::optional<RunningApplication> application) { m_frontmost = std::move(application); }

private:
    std::optional<RunningApplication> m_frontmost;
};
