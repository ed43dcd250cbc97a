#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QString>

// A palette colour: either adaptive (a dark and a light hexadecimal value, each with its opacity,
// chosen when the colour is resolved for a scheme) or fixed (one colour in both schemes),
// optionally with an opacity applied on top. Views keep ThemeColor values and resolve them when
// they paint, so a change of scheme recolours them without rebuilding anything.
class ThemeColor {
public:
    // Fully transparent in both schemes.
    ThemeColor();

    static ThemeColor adaptive(const QString &darkHex, const QString &lightHex, double darkOpacity = 1.0,
                               double lightOpacity = 1.0);
    static ThemeColor fixed(const QColor &color);

    // The same colour with its opacity multiplied by the factor (a derived colour).
    ThemeColor withOpacity(double opacity) const;

    // The value for the scheme. Adaptive values are read from their text on every call.
    QColor resolved(ColorScheme scheme) const;

    bool isAdaptive() const { return m_adaptive; }

    friend bool operator==(const ThemeColor &, const ThemeColor &) = default;

private:
    bool m_adaptive = false;
    QString m_darkHex;
    QString m_lightHex;
    double m_darkOpacity = 1.0;
    double m_lightOpacity = 1.0;
    QColor m_fixed;
    double m_opacity = 1.0;
};

// Dark text, light text and their opacities to an adaptive colour; every adaptive palette colour
// is built this way.
inline ThemeColor adaptiveColor(const QString &dark, const QString &light, double darkOpacity = 1.0,
                                double lightOpacity = 1.0) {
    return ThemeColor::adaptive(dark, light, darkOpacity, lightOpacity);
}
