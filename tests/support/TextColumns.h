#pragma once

#include <QFont>

// How far apart the widths of a few lines of equal length are when a text layout draws them in
// the font: 0 where columns of code line up, as with any face whose characters advance alike.
qreal lineWidthSpread(const QFont &font);
