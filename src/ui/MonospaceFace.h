#pragma once

#include <QFont>

// The face for text whose columns must line up, such as code: the desktop's monospace face when
// every printable ASCII character advances alike in it, otherwise the first installed face in
// which they do. Fontconfig's fixed-pitch flag is not the test: a monospaced face with a few wider
// symbols (Noto Sans Mono) lacks it yet lines code up, and a desktop may map "monospace" to a
// proportional face.
class MonospaceFace {
public:
    static QFont font(int pixelSize);
    // The choice from a given desktop face, at the given pixel size.
    static QFont chosen(const QFont &desktopMonospace, int pixelSize);
    static bool advancesAreEqual(const QFont &font);
};
