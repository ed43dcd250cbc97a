#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The one escaper of JSON strings for the files Kestrova writes (export files, sync records and
// their journal): the quote, the backslash and control characters are escaped (the short forms
// where JSON has one, else \u00xx), every other character stays as its UTF-8 bytes. The export
// file also escapes the forward slash, as the encoder it follows does.
class JsonStringEscaper {
public:
    enum class Slash { plain, escaped };

    // Appends the escaped content of a string (without its quotes) for the UTF-8 text. Runs of
    // bytes that need nothing are copied whole.
    static void append(QByteArray &out, QByteArrayView utf8, Slash slash);
};
