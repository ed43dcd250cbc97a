#pragma once

#include "model/Item.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

// What the item details pane shows for an item, decided without a window.
class DetailsPresentation {
public:
    enum class Preview { ColorSwatch, LinkPicture, Image, Text, Empty };

    // The first rule that applies: a colour with text, a readable link preview picture, a
    // readable image, any text, else an empty box. Only the image headers are read.
    static Preview preview(const Item &item);

    // The link section's address: a text or link item whose whole text is a strict http or https
    // address with a host. Anything else ("httpx://…", "http-evil:…", "httpd.conf", "ftp://…")
    // gets no link section, so nothing odd is handed to the desktop's URL handler.
    static std::optional<QUrl> linkURL(const Item &item);
    static std::optional<QUrl> strictWebAddress(const QString &text);

    // "1920 x 1080 px" from the image header; nothing for other items or unreadable bytes.
    static std::optional<QString> imageDimensionsText(const Item &item);
    static std::optional<QString> imageDimensionsText(const QByteArray &bytes);
    static bool isReadableImage(const QByteArray &bytes);

    // WCAG 2 relative luminance of an sRGB colour.
    static double relativeLuminance(const QColor &color);
    // Black or white, whichever contrasts more with the swatch (black on a tie).
    static QColor swatchTextColor(const QColor &swatch);
    // The colour text upper-cased for the swatch.
    static QString swatchText(const QString &text) { return text.toUpper(); }
};
