#pragma once

#include <QString>

#include <optional>

// The two colour schemes every palette colour has a value for.
enum class ColorScheme { light, dark };

inline QString colorSchemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// "light" or "dark", any letter case; anything else is no scheme.
inline std::optional<ColorScheme> colorSchemeFromName(const QString &name) {
    if (name.compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
        return ColorScheme::dark;
    if (name.compare(QLatin1String("light"), Qt::CaseInsensitive) == 0)
        return ColorScheme::light;
    return std::nullopt;
}
