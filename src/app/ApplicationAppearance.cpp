/*
 * Turns an appearance mode into two writes, one to the theme environment and one to Qt's
 * application palette. A stored setting enters through applyStored, becomes a mode and goes to
 * apply, which does both writes; followStored runs that path once and again from a change signal.
 * Fixed schemes get a palette built from ThemePalette colours, while system passes a
 * default-constructed one. The object holds just a reference to the environment, so a temporary
 * one serves as well as a lasting one.
 */
#include "app/ApplicationAppearance.h"

#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

// Widgets take their palette from QApplication's own setter; the plain Gui one does not reach them.
void setApplicationPalette(const QPalette &palette) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setPalette(palette);
    else
        QGuiApplication::setPalette(palette);
}

} // namespace

ApplicationAppearance::ApplicationAppearance(ThemeEnvironment &environment)
    : m_environment(environment) {}

void ApplicationAppearance::apply(AppAppearanceMode mode) {
    // The cast yields null for a plain QCoreApplication as well as for no application object, and
    // neither has a palette to set.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    switch (mode) {
    case AppAppearanceMode::system:
        // The palette first: while the override still holds, the scheme does not flip twice.
        setApplicationPalette(QPalette());
        m_environment.setAppearanceOverride(std::nullopt);
        return;
    case AppAppearanceMode::light:
    case AppAppearanceMode::dark: {
        const ColorScheme scheme = mode == AppAppearanceMode::dark ? ColorScheme::dark : ColorScheme::light;
        m_environment.setAppearanceOverride(scheme);
        setApplicationPalette(palette(scheme));
        return;
    }
    }
}

void ApplicationAppearance::applyStored(const UserDefaults &defaults) {
    apply(storedAppAppearanceMode(defaults));
}

void ApplicationAppearance::followStored(UserDefaults &defaults, QObject *context) {
    applyStored(defaults);
    ThemeEnvironment &environment = m_environment;
    // The lambda captures the environment and the settings by reference, not this object, which
    // may therefore go first. The environment has to outlive context or the settings, whichever
    // ends the connection. Each call adds another connection.
    QObject::connect(&defaults, &UserDefaults::changed, context,
                     [&environment, &defaults](const QString &key) {
                         if (key == SettingsKeys::appearanceMode)
                             ApplicationAppearance(environment).applyStored(defaults);
                     });
}

QPalette ApplicationAppearance::palette(ColorScheme scheme) {
    const auto color = [scheme](const ThemeColor &themeColor) { return themeColor.resolved(scheme); };
    const QColor window = color(ThemePalette::windowBackground());
    const QColor text = color(ThemePalette::primaryText());
    const QColor base = color(ThemePalette::controlBackground());
    const QColor button = color(ThemePalette::raisedBackground());
    const QColor muted = color(ThemePalette::mutedText());
    const QColor accent = color(ThemePalette::blue());

    // This constructor derives the bevel shades, such as Light, Mid and Dark, from the button
    // colour; they are not set below, whereas the roles named there replace what it worked out.
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, color(ThemePalette::groupedSectionBackground()));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, color(ThemePalette::raisedBackground()));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::BrightText, color(ThemePalette::red()));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, color(ThemePalette::purple()));
    // setColor without a group writes the active, inactive and disabled groups alike, so the muted
    // text has to come last or the normal text colour would overwrite it.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    return palette;
}
