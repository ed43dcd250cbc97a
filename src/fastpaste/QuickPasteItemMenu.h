#pragma once

#include "model/Item.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One entry of a Fast Paste row's actions menu, as plain data.
struct QuickPasteMenuEntry {
    enum class Kind {
        separator,
        paste,
        copy,
        pasteWithoutFormatting,
        appendToPreviousText,
        openInBrowser,
        transformText, // submenu
        uppercase,
        lowercase,
        trimWhitespace,
        transformColor, // submenu
        copyAsRGB,
        copyAsCSSVariable,
        saveAsPNG,
        extractText,
        deleteFromAll,
    };

    Kind kind = Kind::separator;
    QString title;
    // Icon theme names, the first one the theme has wins; empty for plain titles.
    QStringList iconNames;
    bool enabled = true;
    bool destructive = false;
    QList<QuickPasteMenuEntry> submenu;
};

// Which actions a Fast Paste row offers for its item.
class QuickPasteItemMenu {
public:
    // The entries in menu order. hasAppendTarget tells whether the item has a previous text item
    // to be appended to; without one "Append to Previous Text Item" is shown disabled.
    static QList<QuickPasteMenuEntry> entries(const Item &item, bool hasAppendTarget);

    // The address "Open in Browser" opens: a link item's text when it is a valid http or https
    // address with a host. Other schemes (file:, javascript:, custom ones) are never opened.
    static std::optional<QUrl> browserURL(const Item &item);
};
