/*
 * Converts the appearance mode to and from its stored text. Parsing compares the text with
 * rawValue of each listed mode, so the texts stand in one place, but a new mode must also join
 * allAppAppearanceModes or its stored text would read as no mode.
 */
#include "shell/AppAppearanceMode.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"

#include <QHashFunctions>

QString rawValue(AppAppearanceMode mode) {
    switch (mode) {
    case AppAppearanceMode::system:
        return QStringLiteral("system");
    case AppAppearanceMode::light:
        return QStringLiteral("light");
    case AppAppearanceMode::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a number cast to the type that names no mode.
    return QString();
}

std::optional<AppAppearanceMode> appAppearanceModeFromRawValue(const QString &text) {
    for (const AppAppearanceMode mode : allAppAppearanceModes()) {
        if (text == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

QList<AppAppearanceMode> allAppAppearanceModes() {
    return {AppAppearanceMode::system, AppAppearanceMode::light, AppAppearanceMode::dark};
}

AppAppearanceMode storedAppAppearanceMode(const UserDefaults &defaults) {
    return appAppearanceModeFromRawValue(defaults.value(SettingsKeys::appearanceMode))
        .value_or(AppAppearanceMode::system);
}

size_t qHash(AppAppearanceMode mode, size_t seed) {
    // Equal modes have equal texts and therefore equal hashes for the same seed.
    return ::qHash(rawValue(mode), seed);
}
