#pragma once

#include <QByteArray>
#include <QColor>

// The encoded bytes ("png", "tiff", …) of an image of one colour, as another application would copy it.
QByteArray encodedTestImage(int width, int height, const QColor &colour, const char *format);
// The same of an image of random pixels, which barely compresses: as large as a screenshot.
QByteArray noisyTestImage(int width, int height, const char *format);
