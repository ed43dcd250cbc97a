#pragma once

#include "platform/appearance/DesktopAppearance.h"
#include "ui/ColorScheme.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <optional>

class QWidget;

// What every widget of the application paints against: the effective colour scheme and whether
// motion is reduced. The scheme is, in this order, the application's own appearance override
// (the user's appearance mode), the desktop's stated preference, and the lightness of the
// application palette's window colour. A change repaints every widget.
class ThemeEnvironment : public QObject {
    Q_OBJECT
public:
    // The instance the application made at launch; asking before it was installed stops the process.
    static ThemeEnvironment &shared();
    // Answers the instance installed before.
    static ThemeEnvironment *installShared(ThemeEnvironment *instance);

    // Without a desktop source the desktop states no preference and motion is not reduced.
    explicit ThemeEnvironment(DesktopAppearance *desktop = nullptr, QObject *parent = nullptr);
    ~ThemeEnvironment() override;

    // Replaces the desktop source (not owned); tests switch to a fake this way.
    void setDesktopAppearance(DesktopAppearance *desktop);
    DesktopAppearance *desktopAppearance() const { return m_desktop; }

    // The scheme of the application as a whole.
    ColorScheme colorScheme() const { return m_colorScheme; }
    // The desktop's own scheme, whatever the appearance mode: its stated preference, else the look
    // of its theme's palette as last seen while the application followed it (light before that).
    // What the desktop draws around our windows, such as the tray's panel, follows this one.
    ColorScheme desktopColorScheme() const;
    // The scheme a widget paints in: the nearest forced scheme of it or its ancestors, else the
    // application's.
    ColorScheme colorScheme(const QWidget *widget) const;

    // The appearance mode's seam: a fixed scheme that wins over the desktop, or nothing to follow it.
    std::optional<ColorScheme> appearanceOverride() const { return m_override; }
    void setAppearanceOverride(std::optional<ColorScheme> scheme);

    bool reduceMotion() const;
    // Translucent surfaces (the feedback capsule's frosted fill) are drawn solid when set.
    bool reduceTransparency() const;

    // Makes a widget and its descendants paint in one scheme whatever the application's is (the
    // light and dark previews of the appearance setting); nothing returns them to the application's.
    static void setForcedColorScheme(QWidget *widget, std::optional<ColorScheme> scheme);
    static std::optional<ColorScheme> forcedColorScheme(const QWidget *widget);

    // The scheme the desktop states, if it states one.
    static std::optional<ColorScheme> statedColorScheme(DesktopAppearance::ColorSchemePreference desktop);

    // The scheme a palette's window colour reads as.
    static ColorScheme paletteColorScheme(const QPalette &palette);

    // The rule itself.
    static ColorScheme effectiveColorScheme(std::optional<ColorScheme> appearanceOverride,
                                            DesktopAppearance::ColorSchemePreference desktop,
                                            const QPalette &applicationPalette);

signals:
    void colorSchemeChanged(ColorScheme scheme);
    void reduceMotionChanged(bool reduceMotion);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recompute();
    static void repaintAll();

    QPointer<DesktopAppearance> m_desktop;
    std::optional<ColorScheme> m_override;
    ColorScheme m_colorScheme = ColorScheme::light;
    // The desktop theme's palette seen while no override held the application palette.
    ColorScheme m_desktopPaletteScheme = ColorScheme::light;
    QMetaObject::Connection m_schemeConnection;
    QMetaObject::Connection m_motionConnection;
    QMetaObject::Connection m_transparencyConnection;
};
