/*
 * Moves the permission setup through its steps and keeps the stored setting in line with the step
 * in memory. The constructor restores the step from the settings; afterwards advance(), back() and
 * complete() pick a target and hand it to change(), which stores it, assigns it and then signals.
 */
#include "shell/PermissionSetupProgress.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

QString PermissionSetupProgress::rawValue(Step step) {
    switch (step) {
    case Step::accessibility:
        return QStringLiteral("accessibility");
    case Step::notifications:
        return QStringLiteral("notifications");
    case Step::completed:
        return QStringLiteral("completed");
    }
    return QString();
}

std::optional<PermissionSetupProgress::Step> PermissionSetupProgress::stepFromRawValue(const QString &text) {
    // A new step has to be listed here as well as in rawValue(), or its stored text would not be
    // recognised at the next launch.
    for (Step step : {Step::accessibility, Step::notifications, Step::completed}) {
        if (text == rawValue(step))
            return step;
    }
    return std::nullopt;
}

PermissionSetupProgress::PermissionSetupProgress(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults) {
    const std::optional<QString> stored = defaults.value(SettingsKeys::permissionSetupStep);
    const std::optional<Step> step = stored ? stepFromRawValue(*stored) : std::nullopt;
    if (step) {
        m_step = *step;
    } else {
        m_step = Step::accessibility;
        // Missing or unknown text is overwritten with "accessibility" at once; no signal is sent
        // for this.
        m_defaults.set(SettingsKeys::permissionSetupStep, rawValue(m_step));
    }
}

void PermissionSetupProgress::change(Step step) {
    m_defaults.set(SettingsKeys::permissionSetupStep, rawValue(step));
    m_step = step;
    Q_EMIT stepChanged(m_step);
}

void PermissionSetupProgress::advance() {
    switch (m_step) {
    case Step::accessibility:
        change(Step::notifications);
        break;
    case Step::notifications:
        change(Step::completed);
        break;
    case Step::completed:
        break;
    }
}

void PermissionSetupProgress::back() {
    // Only notifications has a way back: completed stays completed, and accessibility is the first
    // step.
    if (m_step == Step::notifications)
        change(Step::accessibility);
}

void PermissionSetupProgress::complete() {
    change(Step::completed);
}
