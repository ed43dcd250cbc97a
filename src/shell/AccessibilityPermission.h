#pragma once

#include <QObject>

#include <functional>

class AccessibilityTrust;
class GlobalHotkeyManager;

// Whether the session lets the application type into other windows and take shortcuts from the
// whole desktop, as last tested; runs an action each time that turns from missing to granted.
// Lives on the main thread; its owners decide when to test again.
class AccessibilityPermission : public QObject {
    Q_OBJECT

public:
    using Check = std::function<bool()>;
    using Action = std::function<void()>;

    // Tests once; onGranted is not run for a permission that is already there.
    AccessibilityPermission(Check check, Action onGranted, QObject *parent = nullptr);

    static Check defaultCheck(AccessibilityTrust &trust);
    // Shortcut interception could not be installed without the permission: install it again.
    static Action defaultOnGranted(GlobalHotkeyManager &hotkeys);

    bool isGranted() const { return m_granted; }

    // Tests again and tells observers even when nothing changed; on a rise to granted, runs
    // onGranted once, after the new value is in place.
    void refresh();

Q_SIGNALS:
    void refreshed(bool granted);

private:
    Check m_check;
    Action m_onGranted;
    bool m_granted = false;
};
