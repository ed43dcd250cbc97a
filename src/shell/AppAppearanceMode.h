#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The look the user chose for the whole application: follow the desktop, or always light or dark.
// Stored under "appearanceMode" as its raw value.
enum class AppAppearanceMode { system, light, dark };

// "system", "light", "dark".
QString rawValue(AppAppearanceMode mode);
// Exactly one of the raw values (letter case and spaces matter); anything else is no mode.
std::optional<AppAppearanceMode> appAppearanceModeFromRawValue(const QString &rawValue);
// system, light, dark: the order the settings screen lists them in.
QList<AppAppearanceMode> allAppAppearanceModes();

// The stored mode; no stored text, or text that names no mode, follows the desktop.
AppAppearanceMode storedAppAppearanceMode(const UserDefaults &defaults);

size_t qHash(AppAppearanceMode mode, size_t seed = 0);
