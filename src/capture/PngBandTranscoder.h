#pragma once

#include "platform/store/SpooledValue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A large copied PNG turned into the TIFF a capture stores without ever holding the whole picture:
// libpng decodes it a band of rows at a time, each band goes straight to the TIFF's strip coders
// and into a running reduction for the preview, then is let go. The TIFF is byte for byte what
// TiffImageData::encode() makes of the picture Qt's reader decodes from the same PNG (duplicate
// detection compares digests of those bytes): libpng is told to make the rows Qt's reader makes.
//
// Every form is read this way (any bit depth, grey, palette, with or without alpha) except
// interlaced ones, whose rows are complete only once the last pass is read, a colour space Qt keeps
// without a profile, and 16-bit RGB with a transparent colour (Qt's reader puts its three samples
// into four-sample pixels, which no rows of libpng's make); those are left to the caller, which
// decodes them whole.
class PngBandTranscoder {
public:
    struct Transcoded {
        QByteArray tiff; // empty when written to a file
        // The TIFF, finished, when a folder to write it to was given.
        SpooledValuePtr file;
        // The picture reduced so that its longer side is at most the limit asked for (never
        // enlarged), with the picture's colour space.
        QImage preview;
    };
    enum class Refusal {
        OtherForm,  // interlaced, or a form left to the whole decode
        TooLarge,   // takes more than a copied image may decoded (ImageDecodeLimit)
        Unreadable, // libpng cannot read it to its end
        NoFile,     // the file in the folder given could not be made or written
    };
    struct Refused {
        Refusal refusal = Refusal::OtherForm;
        QString detail; // libpng's message; for another form, what it is ("is interlaced")
    };

    // The width and height a PNG's header names; nothing when the bytes do not start as a PNG.
    static std::optional<QSize> pngSize(const QByteArray &bytes);
    // Nothing, and why in `refused`, when the PNG takes another form, takes more decoded than a
    // copied image may (ImageDecodeLimit::capturedImageMB) or cannot be read. Given a folder, the
    // TIFF is written to a private file there as it is coded rather than held.
    static std::optional<Transcoded> transcode(const QByteArray &png, double previewLimit,
                                               const QString &spoolFolder = QString(),
                                               Refused *refused = nullptr);
    // libpng's message when it cannot read the PNG to its end (every pass of every row, one row
    // held at a time); empty when it can.
    static QString readFailure(const QByteArray &png);
};
