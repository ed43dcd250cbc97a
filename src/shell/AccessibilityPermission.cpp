/*
 * Remembers the last answer of a permission test and runs an action when a later test turns from
 * no to yes. Both are passed in as functions; the two factories bind them to the trust object and
 * the hotkey manager.
 */
#include "shell/AccessibilityPermission.h"

#include "platform/desktop/AccessibilityTrust.h"
#include "shell/GlobalHotkeyManager.h"

#include <QPointer>

AccessibilityPermission::AccessibilityPermission(Check check, Action onGranted, QObject *parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_onGranted(std::move(onGranted)) {
    // A missing check counts as no permission.
    m_granted = m_check && m_check();
}

AccessibilityPermission::Check AccessibilityPermission::defaultCheck(AccessibilityTrust &trust) {
    // Captured by reference: the trust object must outlive every copy of this check.
    return [&trust] { return trust.isTrusted(); };
}

AccessibilityPermission::Action AccessibilityPermission::defaultOnGranted(GlobalHotkeyManager &hotkeys) {
    QPointer<GlobalHotkeyManager> guarded(&hotkeys);
    return [guarded] {
        if (guarded)
            guarded->start();
    };
}

void AccessibilityPermission::refresh() {
    const bool granted = m_check && m_check();
    // The old value is kept for the comparison below: answers of no, yes, yes, no, yes run the
    // action twice.
    const bool was = m_granted;
    m_granted = granted;
    Q_EMIT refreshed(granted);
    if (granted && !was && m_onGranted)
        m_onGranted();
}
