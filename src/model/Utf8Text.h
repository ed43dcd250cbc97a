#pragma once

#include <QByteArrayView>
#include <QString>

// A text held as its UTF-8 bytes rather than decoded: how a large copy or import is carried from
// where it was read to the store, so that the text never exists in UTF-16 (twice its bytes) or in
// a second UTF-8 copy on the way.
class Utf8Text {
public:
    // The bytes are exactly what the text they decode to encodes back to: valid UTF-8 that does
    // not begin with a byte order mark (which decoding drops). Only such bytes may stand for the
    // text.
    static bool decodesExactly(QByteArrayView utf8);
    // Every byte is ASCII, so each byte is one character.
    static bool isAscii(QByteArrayView utf8);
    // The bytes of the text trimmed of white space at both ends, as QString::trimmed() trims the
    // decoded text. The bytes must decode exactly.
    static QByteArrayView trimmed(QByteArrayView utf8);
    // Decodes the bytes.
    static QString decoded(QByteArrayView utf8) { return QString::fromUtf8(utf8); }
};
