#include "ui/MonospaceFace.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

QFont MonospaceFace::font(int pixelSize) {
    return chosen(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize);
}

QFont MonospaceFace::chosen(const QFont &desktopMonospace, int pixelSize) {
    QFont font = desktopMonospace;
    font.setPixelSize(pixelSize);
    if (advancesAreEqual(font))
        return font;
    // Fontconfig marks a face fixed-pitch only when all its glyphs advance alike, so the first
    // such family that can be drawn at any size is measured; most machines have one.
    const QStringList families = QFontDatabase::families(QFontDatabase::Latin);
    for (const QString &family : families) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isFixedPitch(family) ||
            !QFontDatabase::isSmoothlyScalable(family))
            continue;
        QFont candidate = font;
        candidate.setFamilies({family});
        candidate.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(candidate).family() == family && advancesAreEqual(candidate))
            return candidate;
    }
    return font;
}

bool MonospaceFace::advancesAreEqual(const QFont &font) {
    const QFontMetricsF metrics(font);
    const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
    if (space <= 0)
        return false;
    for (char c = '!'; c <= '~'; ++c) {
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - space) > 0.01)
            return false;
    }
    return true;
}
