/*
 * Keeps a colour as unresolved values and turns it into a QColor for a scheme on request. The
 * factories start from the transparent default and fill in one kind; an extra opacity stays
 * separate until resolved() multiplies it in.
 */
#include "ui/ThemeColor.h"

#include "ui/HexColor.h"

#include <algorithm>

ThemeColor::ThemeColor()
    : m_fixed(QColor::fromRgbF(0, 0, 0, 0)) {}

ThemeColor ThemeColor::adaptive(const QString &darkHex, const QString &lightHex, double darkOpacity,
                                double lightOpacity) {
    ThemeColor color;
    color.m_adaptive = true;
    color.m_darkHex = darkHex;
    color.m_lightHex = lightHex;
    color.m_darkOpacity = darkOpacity;
    color.m_lightOpacity = lightOpacity;
    color.m_fixed = QColor();
    return color;
}

ThemeColor ThemeColor::fixed(const QColor &color) {
    ThemeColor result;
    result.m_fixed = color;
    return result;
}

ThemeColor ThemeColor::withOpacity(double opacity) const {
    ThemeColor result = *this;
    // Repeated factors multiply: 0.5 applied twice gives 0.25.
    result.m_opacity *= opacity;
    return result;
}

QColor ThemeColor::resolved(ColorScheme scheme) const {
    QColor color = !m_adaptive                   ? m_fixed
                   : scheme == ColorScheme::dark ? nsColorFromHex(m_darkHex, m_darkOpacity)
                                                 : nsColorFromHex(m_lightHex, m_lightOpacity);
    // The clamp keeps a factor above 1 from pushing the alpha out of range.
    if (m_opacity != 1.0)
        color.setAlphaF(float(std::clamp(color.alphaF() * m_opacity, 0.0, 1.0)));
    return color;
}
