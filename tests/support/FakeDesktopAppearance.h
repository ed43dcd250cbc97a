#pragma once

#include "platform/appearance/DesktopAppearance.h"

// A desktop whose preferences a test sets by hand.
class FakeDesktopAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    using DesktopAppearance::DesktopAppearance;

    ColorSchemePreference colorSchemePreference() const override { return m_colorScheme; }
    bool reduceMotion() const override { return m_reduceMotion; }
    bool reduceTransparency() const override { return m_reduceTransparency; }

    void setColorSchemePreference(ColorSchemePreference preference);
    void setReduceMotion(bool reduce);
    void setReduceTransparency(bool reduce);

private:
    ColorSchemePreference m_colorScheme = ColorSchemePreference::noPreference;
    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
};

// Puts a fake desktop under the shared theme environment for the life of the guard, and restores
// the environment's desktop and appearance override afterwards.
class SharedDesktopAppearanceGuard {
public:
    SharedDesktopAppearanceGuard();
    ~SharedDesktopAppearanceGuard();
    SharedDesktopAppearanceGuard(const SharedDesktopAppearanceGuard &) = delete;
    SharedDesktopAppearanceGuard &operator=(const SharedDesktopAppearanceGuard &) = delete;

    FakeDesktopAppearance desktop;

private:
    DesktopAppearance *m_previous;
};
