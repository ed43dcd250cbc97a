/*
 * Each setter stores the new value before it signals, so a slot that reads the getter already sees
 * it, and setting an equal value signals nothing. The guard lends its own fake to the shared theme
 * environment and keeps only a pointer to the desktop that was there before.
 */
#include "support/FakeDesktopAppearance.h"

#include "ui/ThemeEnvironment.h"

void FakeDesktopAppearance::setColorSchemePreference(ColorSchemePreference preference) {
    if (preference == m_colorScheme)
        return;
    m_colorScheme = preference;
    emit colorSchemePreferenceChanged();
}

void FakeDesktopAppearance::setReduceMotion(bool reduce) {
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

void FakeDesktopAppearance::setReduceTransparency(bool reduce) {
    if (reduce == m_reduceTransparency)
        return;
    m_reduceTransparency = reduce;
    emit reduceTransparencyChanged();
}

SharedDesktopAppearanceGuard::SharedDesktopAppearanceGuard()
    : m_previous(ThemeEnvironment::shared().desktopAppearance()) {
    ThemeEnvironment::shared().setDesktopAppearance(&desktop);
}

SharedDesktopAppearanceGuard::~SharedDesktopAppearanceGuard() {
    ThemeEnvironment::shared().setAppearanceOverride(std::nullopt);
    // This body runs before the member desktop is destroyed, so the environment stops pointing at
    // the fake while it still exists.
    ThemeEnvironment::shared().setDesktopAppearance(m_previous);
}
