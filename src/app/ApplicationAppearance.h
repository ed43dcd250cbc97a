#pragma once

#include "shell/AppAppearanceMode.h"
#include "ui/ColorScheme.h"

#include <QPalette>

class QObject;
class ThemeEnvironment;
class UserDefaults;

// Puts the whole application into the chosen appearance mode: the theme environment's override
// (our own painting) and the application palette (Qt's standard widgets), so both always agree.
// Light and dark fix both; system clears the override and hands the palette back to the desktop's
// theme, so a later change of the desktop's look is followed again.
class ApplicationAppearance {
public:
    explicit ApplicationAppearance(ThemeEnvironment &environment);

    // Does nothing before the application object exists.
    void apply(AppAppearanceMode mode);
    // Applies the mode stored under "appearanceMode".
    void applyStored(const UserDefaults &defaults);
    // Applies it now and again at every change of it, whoever makes it (the settings screen, an
    // edit of the file), for as long as context lives.
    void followStored(UserDefaults &defaults, QObject *context);

    // The palette of Qt's standard widgets in a fixed scheme, made from the application's colours.
    static QPalette palette(ColorScheme scheme);

private:
    ThemeEnvironment &m_environment;
};
